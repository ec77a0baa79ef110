// vfutil suggest: a suggestion dictionary kept in a file (word<TAB>count lines), word lists
// imported into it, completions looked up, uses counted, and the exchange form written and read.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Command.h"
#include "korutils/Files.h"
#include "vfutils/auxdata/SuggestionDict.h"
#include "vfutils/auxdata/SuggestionStore.h"

namespace vfutil {
namespace {

constexpr std::size_t kMaxInputBytes = std::size_t(1) << 30;

kor::SuggestionDict ReadDict(const std::string& path) {
  auto dict = kor::ReadSuggestionStore(kor::KorString(path));
  if (!dict) throw Failure(dict.error());
  return std::move(*dict);
}

// A dictionary file that is missing starts empty; one that exists must read.
kor::SuggestionDict ReadOrCreateDict(const std::string& path) {
  if (!kor::FileExists(kor::KorString(path)) && !kor::FolderExists(kor::KorString(path))) {
    return {};
  }
  return ReadDict(path);
}

void WriteDict(const kor::SuggestionDict& dict, const std::string& path) {
  const kor::Status saved = kor::WriteSuggestionStore(dict, kor::KorString(path));
  if (!saved) throw Failure(saved.error());
}

std::string ReadInput(const std::string& path) {
  auto bytes = kor::ReadWholeFile(kor::KorString(path), kMaxInputBytes);
  if (!bytes) throw Failure(path + ": cannot read");
  return std::move(*bytes);
}

void PrintWord(const kor::SuggestionWord& word) {
  std::printf("%s\t%u\n", word.text.ToUtf8().c_str(), static_cast<unsigned>(word.count));
}

void Import(const std::string& file, const std::string& dictPath) {
  const std::string bytes = ReadInput(file);
  kor::SuggestionDict dict = ReadOrCreateDict(dictPath);
  const kor::SuggestionImport report = kor::ImportSuggestions(dict, bytes);
  for (const auto& problem : report.problems) {
    std::fprintf(stderr, "%s:%zu: %s\n", file.c_str(), problem.line, problem.reason.c_str());
  }
  WriteDict(dict, dictPath);
  std::printf("imported %zu, skipped %zu\n", report.imported, report.skipped);
}

void Lookup(const std::string& prefix, const std::string& dictPath, std::size_t maximum) {
  kor::SuggestionDict dict = ReadDict(dictPath);
  dict.RankAll();
  std::vector<kor::SuggestionWord> out;
  dict.Lookup(kor::KorString(prefix).view(), out, maximum);
  for (const auto& word : out)
    PrintWord(word);
}

void Use(const std::string& text, const std::string& dictPath) {
  kor::KorString word = kor::KorString(text).Trimmed(u" ");
  if (!kor::IsStorableWord(word.view())) {
    throw UsageError("'" + text + "' is not a word (empty, a control character or over 255 units)");
  }
  kor::SuggestionDict dict = ReadOrCreateDict(dictPath);
  dict.RankAll();
  dict.UseWord(word.view());
  dict.ReorderForWord(word.view());
  const std::uint32_t index = dict.Find(word.view());
  WriteDict(dict, dictPath);
  if (index != kor::SuggestionDict::kNoWord) std::printf("%u\n", dict.Words()[index].count);
}

void Top(const std::string& dictPath) {
  kor::SuggestionDict dict = ReadDict(dictPath);
  dict.RankAll();
  for (std::uint32_t entry : dict.TopWords())
    PrintWord(dict.Words()[kor::SuggestionDict::EntryWord(entry)]);
}

void Export(const std::string& dictPath, const std::string& textPath,
            const std::string& countsPath) {
  const kor::SuggestionDict dict = ReadDict(dictPath);
  kor::KorString text;
  std::vector<kor::SuggestionCount> counts;
  dict.Export(text, counts);
  std::string packed;
  packed.reserve(counts.size() * 6);
  for (const auto& record : counts) {
    for (int i = 0; i < 4; ++i)
      packed += static_cast<char>((record.wordHash >> (8 * i)) & 0xFF);
    packed += static_cast<char>(record.rank & 0xFF);
    packed += static_cast<char>(record.rank >> 8);
  }
  if (!kor::WriteWholeFile(kor::KorString(textPath), text.ToUtf8())) {
    throw Failure(textPath + ": cannot write");
  }
  if (!kor::WriteWholeFile(kor::KorString(countsPath), packed)) {
    throw Failure(countsPath + ": cannot write");
  }
  std::printf("%zu\n%zu\n", dict.Recent().size(), counts.size());
}

void Load(const std::string& textPath, const std::string& countsPath, const std::string& dictPath) {
  const std::string bytes = ReadInput(textPath);
  const kor::KorString text = kor::KorString::FromUtf8(bytes);
  if (text.ToUtf8() != bytes) throw Failure(textPath + ": not UTF-8");
  std::vector<kor::SuggestionCount> counts;
  if (!countsPath.empty()) {
    const std::string packed = ReadInput(countsPath);
    if (packed.size() % 6 != 0) {
      throw Failure(countsPath + ": " + std::to_string(packed.size()) +
                    " bytes are not whole 6-byte records");
    }
    const auto* p = reinterpret_cast<const unsigned char*>(packed.data());
    for (std::size_t i = 0; i < packed.size(); i += 6) {
      kor::SuggestionCount record;
      record.wordHash =
          p[i] | (p[i + 1] << 8) | (p[i + 2] << 16) | (static_cast<std::uint32_t>(p[i + 3]) << 24);
      record.rank = static_cast<std::uint16_t>(p[i + 4] | (p[i + 5] << 8));
      counts.push_back(record);
    }
  }
  // The store holds a word a line: a line the store cannot carry is named and nothing written.
  const std::u16string_view all = text.view();
  std::size_t line = 1;
  for (std::size_t from = 0; from < all.size(); ++line) {
    std::size_t to = all.find(u'\n', from);
    if (to == std::u16string_view::npos) to = all.size();
    if (to > from && !kor::IsStorableWord(all.substr(from, to - from))) {
      throw Failure(textPath + ":" + std::to_string(line) +
                    ": a control character or over 255 units");
    }
    from = to + 1;
  }
  kor::SuggestionDict dict;
  dict.Load(counts, all);
  WriteDict(dict, dictPath);
  std::printf("%zu\n", dict.Words().size());
}

void Stats(const std::string& dictPath) {
  const kor::SuggestionDict dict = ReadDict(dictPath);
  std::printf("Words: %zu\nTables: %zu\nBuckets: %zu\nEntries: %zu\nIndexMemoryUsage: %zu\n",
              dict.Words().size(), dict.Tables(), dict.Buckets(), dict.Entries(),
              dict.IndexMemoryUsage());
}

void AddSuggestCommand(CLI::App& app) {
  auto* suggest = app.add_subcommand(
      "suggest", "Suggestion dictionaries: import words, look up completions, count uses");
  suggest->require_subcommand(1);
  auto dict = std::make_shared<std::string>();
  auto arg = std::make_shared<std::string>();
  auto text = std::make_shared<std::string>();
  auto counts = std::make_shared<std::string>();
  auto maximum = std::make_shared<std::size_t>(5);
  const auto dictOption = [dict](CLI::App* sub) {
    sub->add_option("--dict", *dict, "The dictionary file (word<TAB>count lines)")->required();
  };

  auto* import = suggest->add_subcommand(
      "import",
      "Add the words of FILE (word or word<TAB>count lines); prints imported N, skipped M");
  import->add_option("FILE", *arg, "The word list")->required();
  dictOption(import);
  import->callback([arg, dict] { Import(*arg, *dict);
});

auto* lookup =
    suggest->add_subcommand("lookup", "Completions of PREFIX, ignoring case: word<TAB>count lines");
lookup->add_option("PREFIX", *arg, "The typed text")->required();
dictOption(lookup);
lookup->add_option("--max", *maximum, "At most this many (default 5)")
    ->check(CLI::Range(std::size_t{1}, std::size_t{1000000}));
lookup->callback([arg, dict, maximum] { Lookup(*arg, *dict, *maximum); });

auto* use = suggest->add_subcommand("use", "Count one use of WORD; prints its count");
use->add_option("WORD", *arg, "The word")->required();
dictOption(use);
use->callback([arg, dict] { Use(*arg, *dict); });

auto* top = suggest->add_subcommand("top", "The most used words: word<TAB>count lines");
dictOption(top);
top->callback([dict] { Top(*dict); });

auto* exportCmd = suggest->add_subcommand(
    "export",
    "Write the exchange form: the words as UTF-8 lines, the ranks as 6-byte little-endian "
    "records (word hash, rank); prints the numbers of words and records");
dictOption(exportCmd);
exportCmd->add_option("--text", *text, "Output file for the words")->required();
exportCmd->add_option("--counts", *counts, "Output file for the ranks")->required();
exportCmd->callback([dict, text, counts] { Export(*dict, *text, *counts); });

auto* load = suggest->add_subcommand(
    "load", "Make DICT anew from an exchange form; prints the number of words");
load->add_option("--text", *text, "The words, UTF-8, a line each")->required();
load->add_option("--counts", *counts, "The ranks, 6-byte records");
dictOption(load);
load->callback([text, counts, dict] { Load(*text, *counts, *dict); });

auto* stats = suggest->add_subcommand("stats", "Sizes of the dictionary and its index");
dictOption(stats);
stats->callback([dict] { Stats(*dict); });
}  // namespace
VFUTIL_COMMAND(AddSuggestCommand);

}  // namespace vfutil
}  // namespace vfutil
