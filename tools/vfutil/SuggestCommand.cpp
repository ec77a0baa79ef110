// vfutil suggest: a suggestion dictionary kept in a file (word<TAB>count lines), word lists
// imported into it, completions looked up, uses counted, and the exchange form written and read.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Command.h"
#include "Json.h"
#include "korutils/Files.h"
#include "vfutils/auxdata/SuggestionDict.h"
#include "vfutils/auxdata/SuggestionStore.h"

namespace vfutil {
namespace {

// Word lists and the exchange form are held to the store's limit: what is larger could not be
// kept as a dictionary anyway.
constexpr std::size_t kMaxInputBytes = kor::kMaxSuggestionStoreBytes;

// What keeps the reader from the file is named with its reason.
kor::SuggestionDict ReadDict(const std::string& path) {
  return OperationValue(kor::ReadSuggestionStore(NativeArg(path)));
}

// A dictionary file that is missing starts empty; one that exists must read.
kor::SuggestionStoreFile OpenStore(const std::string& path) {
  return OperationValue(kor::SuggestionStoreFile::Open(NativeArg(path)));
}

void WriteDict(const kor::SuggestionDict& dict, const std::string& path) {
  Check(kor::WriteSuggestionStore(dict, NativeArg(path)));
}

void PrintWord(const kor::SuggestionWord& word) {
  Print("{}\t{}", word.text, static_cast<unsigned>(word.count));
}

void Import(const std::string& file, const std::string& dictPath) {
  const std::string bytes = OperationValue(ReadInput(file, kMaxInputBytes));
  // Lines are named one by one where a word is wrong; a file that is no text at all (a NUL byte
  // never occurs in text) is one failure, not a line of complaint for every line of it.
  if (bytes.find('\0') != std::string::npos)
    Failed(InputName(file) + ": not a text file (it holds NUL bytes)");
  kor::SuggestionStoreFile store = OpenStore(dictPath);
  const kor::SuggestionImport report = store.Import(bytes);
  for (const auto& problem : report.problems) {
    std::fprintf(stderr, "%s:%zu: %s\n", EscapedLine(InputName(file)).c_str(), problem.line,
                 EscapedLine(problem.reason).c_str());
  }
  Check(store.Save());
  Print("imported {}, skipped {}", report.imported, report.skipped);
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
  const kor::KorString word = kor::KorString::FromUtf8(text).Trimmed(u" ");
  // Decoding turns broken bytes into U+FFFD: a word that does not come back as it was given is
  // refused, as import refuses its line, rather than stored altered.
  if (kor::KorString::FromUtf8(text).ToUtf8() != text) BadUsage("'" + text + "' is not UTF-8");
  if (!kor::IsStorableWord(word.view())) {
    BadUsage("'" + text + "' is not a word (empty, a control character or over 255 units)");
  }
  kor::SuggestionStoreFile store = OpenStore(dictPath);
  store.Use(word.view());
  Check(store.Save());
  // The count after the merge: other programs' uses of the word included.
  const std::uint32_t index = store.Dict().Find(word.view());
  if (index != kor::SuggestionDict::kNoWord) Print("{}", store.Dict().Words()[index].count);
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
  // Load skips a byte-order mark: a first word that begins with U+FEFF keeps it behind one.
  const std::string bom = text.view().starts_with(u"\uFEFF") ? "\xEF\xBB\xBF" : "";
  Check(WriteOutput(textPath, bom + text.ToUtf8()));
  Check(WriteOutput(countsPath, packed));
  // Standard output that holds the words or the ranks holds nothing else.
  if (!IsStream(textPath) && !IsStream(countsPath))
    Print("{}\n{}", dict.Recent().size(), counts.size());
}

void Load(const std::string& textPath, const std::string& countsPath, const std::string& dictPath) {
  const std::string read = OperationValue(ReadInput(textPath, kMaxInputBytes));
  const std::string_view bytes = kor::SkipUtf8Bom(read);
  const kor::KorString text = kor::KorString::FromUtf8(bytes);
  if (text.ToUtf8() != bytes) Failed(InputName(textPath) + ": not UTF-8");
  std::vector<kor::SuggestionCount> counts;
  if (!countsPath.empty()) {
    const std::string packed = OperationValue(ReadInput(countsPath, kMaxInputBytes));
    if (packed.size() % 6 != 0) {
      Failed(InputName(countsPath) + ": " + std::to_string(packed.size()) +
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
      Failed(InputName(textPath) + ":" + std::to_string(line) +
             ": a control character or over 255 units");
    }
    from = to + 1;
  }
  kor::SuggestionDict dict;
  dict.Load(counts, all);
  WriteDict(dict, dictPath);
  Print("{}", dict.Words().size());
}

void Stats(const std::string& dictPath, bool json) {
  const kor::SuggestionDict dict = ReadDict(dictPath);
  if (json) {
    PrintJson({{"words", dict.Words().size()},
               {"tables", dict.Tables()},
               {"buckets", dict.Buckets()},
               {"entries", dict.Entries()},
               {"index_memory_usage", dict.IndexMemoryUsage()}});
    return;
  }
  Print("Words: {}\nTables: {}\nBuckets: {}\nEntries: {}\nIndexMemoryUsage: {}",
        dict.Words().size(), dict.Tables(), dict.Buckets(), dict.Entries(),
        dict.IndexMemoryUsage());
}

struct SuggestOptions {
  std::string dict, arg, text, counts;
  std::size_t maximum = 5;
  bool json = false;
};

}  // namespace

void AddSuggestCommand(Command& tool) {
  Command suggest =
      tool.Add("suggest", "Suggestion dictionaries: import words, look up completions, count uses");
  suggest.NeedsSubcommand();
  auto o = std::make_shared<SuggestOptions>();
  const auto dictOption = [o](Command& sub) {
    sub.Text("--dict", o->dict, "The dictionary file (word<TAB>count lines)")
        .Required()
        .NotStream("the dictionary is locked and replaced in place");
  };

  Command import = suggest.Add(
      "import",
      "Add the words of FILE (word or word<TAB>count lines); prints imported N, skipped M");
  import.Text("FILE", o->arg, "The word list; -: standard input").Required();
  dictOption(import);
  import.Action([o] { Import(o->arg, o->dict);
});

Command lookup =
    suggest.Add("lookup", "Completions of PREFIX, ignoring case: word<TAB>count lines");
lookup.Text("PREFIX", o->arg, "The typed text").Required();
dictOption(lookup);
lookup.Integer("--max", o->maximum, "At most this many (default 5)")
    .Between(std::uint64_t{1}, std::uint64_t{1000000});
lookup.Action([o] { Lookup(o->arg, o->dict, o->maximum); });

Command use = suggest.Add("use", "Count one use of WORD; prints its count");
use.Text("WORD", o->arg, "The word").Required();
dictOption(use);
use.Action([o] { Use(o->arg, o->dict); });

Command top = suggest.Add("top", "The most used words: word<TAB>count lines");
dictOption(top);
top.Action([o] { Top(o->dict); });

Command exportCommand = suggest.Add(
    "export",
    "Write the exchange form: the words as UTF-8 lines, the ranks as 6-byte little-endian "
    "records (word hash, rank); prints the numbers of words and records");
dictOption(exportCommand);
exportCommand.Text("--text", o->text, "Output file for the words; -: standard output").Required();
exportCommand.Text("--counts", o->counts, "Output file for the ranks; -: standard output")
    .Required();
exportCommand.Action([o] {
  if (IsStream(o->text) && IsStream(o->counts))
    BadUsage("--text and --counts cannot both be standard output");
  Export(o->dict, o->text, o->counts);
});

Command load =
    suggest.Add("load", "Make DICT anew from an exchange form; prints the number of words");
load.Text("--text", o->text, "The words, UTF-8, a line each; -: standard input").Required();
load.Text("--counts", o->counts, "The ranks, 6-byte records; -: standard input");
dictOption(load);
load.Action([o] {
  if (IsStream(o->text) && IsStream(o->counts))
    BadUsage("--text and --counts cannot both be standard input");
  Load(o->text, o->counts, o->dict);
});

Command stats = suggest.Add("stats", "Sizes of the dictionary and its index");
dictOption(stats);
JsonFlag(stats, o->json);
stats.Action([o] { Stats(o->dict, o->json); });
}  // namespace vfutil

}  // namespace vfutil
