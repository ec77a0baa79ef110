// Word lists of any bytes imported into a suggestion dictionary, and the same bytes read as a
// store file: every line is counted as imported, skipped or blank; an import repeated changes
// nothing; the store written reads back the same; and the file reader agrees with the byte reader.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_scratch.h"
#include "korutils/Log.h"
#include "vfutils/auxdata/SuggestionDict.h"
#include "vfutils/auxdata/SuggestionStore.h"

namespace {

std::string gPath;

void Require(bool condition) {
  if (!condition) std::abort();
}

std::size_t CountedLines(std::string_view bytes) {
  // A byte-order mark at the start belongs to no line: a first line of just the mark is blank.
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  std::size_t lines = 0;
  while (!bytes.empty()) {
    const auto end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find_first_not_of(" \t") != std::string_view::npos) ++lines;
    bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kor::SetLogFileEnabled(false);
  kor::SetLogSink([](const kor::LogEntry&) {});
  gPath = fuzz::ScratchFolder("fuzz-suggestion-import") + "/suggestions.txt";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  kor::SuggestionDict dict;
  const kor::SuggestionImport report = kor::ImportSuggestions(dict, bytes);
  Require(report.imported + report.skipped == CountedLines(bytes));
  Require(report.problems.size() == report.skipped);
  for (std::size_t i = 0; i < report.problems.size(); ++i) {
    Require(!report.problems[i].reason.empty());
    if (i > 0) Require(report.problems[i].line > report.problems[i - 1].line);
  }
  Require(dict.Words().size() <= report.imported);

  const std::string stored = kor::FormatSuggestionStore(dict);
  const kor::SuggestionImport again = kor::ImportSuggestions(dict, bytes);
  Require(again.imported == report.imported && again.skipped == report.skipped);
  Require(kor::FormatSuggestionStore(dict) == stored);
  const auto back = kor::ParseSuggestionStore(stored);
  Require(back && kor::FormatSuggestionStore(*back) == stored);

  fuzz::WritePlain(gPath, bytes);
  const auto fromFile = kor::ReadSuggestionStore(kor::KorString(gPath));
  const auto fromBytes = kor::ParseSuggestionStore(bytes);
  Require(fromFile.ok() == fromBytes.ok());
  if (fromFile)
    Require(kor::FormatSuggestionStore(*fromFile) == kor::FormatSuggestionStore(*fromBytes));
  return 0;
}
