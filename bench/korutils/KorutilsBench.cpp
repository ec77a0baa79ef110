// The base layer against what a user would pick instead: std::u16string and ICU for texts,
// Boost.PropertyTree for INI files, bare std::to_chars / std::from_chars for numbers.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "korutils/Ini.h"
#include "korutils/KorString.h"
#include "korutils/Numbers.h"

namespace {

using kor::KorString;

// A text of `units` UTF-16 units mixing ASCII, Latin and CJK, as job and point names do.
std::u16string MixedText(std::size_t units) {
  // The pattern is repeated until it reaches `units`, then cut to exactly that length. With an
  // argument of 8, only ASCII from the start of the pattern is kept. Every unit in the pattern
  // lies in the Basic Multilingual Plane, so the cut never splits a surrogate pair.
  static const std::u16string pattern = u"Baustelle Süd 東京 Point-17 ";
  std::u16string text;
  while (text.size() < units)
    text += pattern;
  text.resize(units);
  return text;
}

// Flips ASCII letters by 32 and turns ü into Ü; digits, spaces, punctuation and CJK pass through
// unchanged. A case-insensitive comparison of the result against the original should therefore
// find them equal.
std::u16string SwapCase(std::u16string text) {
  for (char16_t& c : text) {
    if (c >= u'a' && c <= u'z')
      c = static_cast<char16_t>(c - 32);
    else if (c >= u'A' && c <= u'Z')
      c = static_cast<char16_t>(c + 32);
    else if (c == u'ü')
      c = u'Ü';
  }
  return text;
}

// Text lengths in UTF-16 units: 8 is short, 32 spans more than one pattern, and 256 repeats it
// many times.
void TextSizes(benchmark::internal::Benchmark* b) {
  b->Arg(8)->Arg(32)->Arg(256);
}

// ---- copy

void BM_Copy_KorString(benchmark::State& state) {
  // The source text is built outside the loop, so each iteration times one copy construction and
  // its destruction.
  const KorString text(MixedText(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) {
    KorString copy(text);
    benchmark::DoNotOptimize(copy.c_str());
  }
}
BENCHMARK(BM_Copy_KorString)->Apply(TextSizes);

void BM_Copy_u16string(benchmark::State& state) {
  const std::u16string text = MixedText(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::u16string copy(text);
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_Copy_u16string)->Apply(TextSizes);

// ---- ordinal comparison (equal up to the last unit: the whole text is read)

void BM_Compare_KorString(benchmark::State& state) {
  const std::u16string base = MixedText(static_cast<std::size_t>(state.range(0)));
  const KorString a(base);
  std::u16string other = base;
  other.back() = u'~';
  const KorString b(other);
  for (auto _ : state)
    benchmark::DoNotOptimize(a.Compare(b));
}
BENCHMARK(BM_Compare_KorString)->Apply(TextSizes);

void BM_Compare_u16string(benchmark::State& state) {
  const std::u16string a = MixedText(static_cast<std::size_t>(state.range(0)));
  std::u16string b = a;
  b.back() = u'~';
  for (auto _ : state)
    benchmark::DoNotOptimize(a.compare(b));
}
BENCHMARK(BM_Compare_u16string)->Apply(TextSizes);

void BM_Compare_IcuCodePointOrder(benchmark::State& state) {
  const std::u16string a = MixedText(static_cast<std::size_t>(state.range(0)));
  std::u16string b = a;
  b.back() = u'~';
  for (auto _ : state) {
    benchmark::DoNotOptimize(u_strCompare(
        reinterpret_cast<const UChar*>(a.data()), static_cast<int32_t>(a.size()),
        reinterpret_cast<const UChar*>(b.data()), static_cast<int32_t>(b.size()), false));
  }
}
BENCHMARK(BM_Compare_IcuCodePointOrder)->Apply(TextSizes);

// ---- comparison ignoring case (same text, case swapped)

void BM_CompareNoCase_KorString(benchmark::State& state) {
  const std::u16string base = MixedText(static_cast<std::size_t>(state.range(0)));
  const KorString a(base);
  const KorString b(SwapCase(base));
  for (auto _ : state)
    benchmark::DoNotOptimize(a.CompareNoCase(b));
}
BENCHMARK(BM_CompareNoCase_KorString)->Apply(TextSizes);

void BM_CompareNoCase_IcuCaseCompare(benchmark::State& state) {
  const std::u16string a = MixedText(static_cast<std::size_t>(state.range(0)));
  const std::u16string b = SwapCase(a);
  for (auto _ : state) {
    UErrorCode status = U_ZERO_ERROR;
    // The status is reset on every iteration because ICU functions do nothing when they are handed
    // a status that already holds a failure.
    benchmark::DoNotOptimize(
        u_strCaseCompare(reinterpret_cast<const UChar*>(a.data()), static_cast<int32_t>(a.size()),
                         reinterpret_cast<const UChar*>(b.data()), static_cast<int32_t>(b.size()),
                         U_FOLD_CASE_DEFAULT, &status));
  }
}
BENCHMARK(BM_CompareNoCase_IcuCaseCompare)->Apply(TextSizes);

// ---- UTF-8 to UTF-16 (the text's UTF-16 length is the argument)

void BM_FromUtf8_KorString(benchmark::State& state) {
  // The UTF-8 input is prepared before timing. The argument counts UTF-16 units, so the UTF-8 byte
  // count is larger wherever ü or CJK appear.
  const std::string utf8 = kor::Utf16ToUtf8(MixedText(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) {
    KorString text(utf8);
    benchmark::DoNotOptimize(text.c_str());
  }
}
BENCHMARK(BM_FromUtf8_KorString)->Apply(TextSizes);

// What a user of ICU writes to get an owned string: size, allocate, convert.
void BM_FromUtf8_IcuIntoU16string(benchmark::State& state) {
  const std::string utf8 = kor::Utf16ToUtf8(MixedText(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) {
    // One UTF-16 unit per UTF-8 byte is always enough, because every UTF-8 byte yields at most one
    // unit. The string is then shrunk to the length ICU reports.
    std::u16string text(utf8.size(), u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(reinterpret_cast<UChar*>(text.data()), static_cast<int32_t>(text.size()), &length,
                  utf8.data(), static_cast<int32_t>(utf8.size()), &status);
    text.resize(static_cast<std::size_t>(length));
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_FromUtf8_IcuIntoU16string)->Apply(TextSizes);

void BM_ToUtf8_KorString(benchmark::State& state) {
  const KorString text(MixedText(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) {
    std::string utf8 = text.ToUtf8();
    benchmark::DoNotOptimize(utf8.data());
  }
}
BENCHMARK(BM_ToUtf8_KorString)->Apply(TextSizes);

void BM_ToUtf8_IcuIntoString(benchmark::State& state) {
  const std::u16string text = MixedText(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    // Three bytes per unit covers any Basic Multilingual Plane character; a surrogate pair needs
    // four bytes for two units, so it also fits.
    std::string utf8(text.size() * 3, '\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8(utf8.data(), static_cast<int32_t>(utf8.size()), &length,
                reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
                &status);
    utf8.resize(static_cast<std::size_t>(length));
    benchmark::DoNotOptimize(utf8.data());
  }
}
BENCHMARK(BM_ToUtf8_IcuIntoString)->Apply(TextSizes);

// ---- INI: a field settings file of 2,091 keys in five sections

struct IniFiles {
  // Builds 2,091 unique keys, because each key name embeds i. Sections cycle over the five names
  // with i % 5, the key name comes from i % 3, and the value kind from i % 4. For example, i = 6
  // gives section "DontAsk", key "SettingStakeValue6" and the fixed text value. The seeded
  // generator makes the file the same on every run.
  IniFiles() {
    char pattern[] = "/tmp/korutils-bench-XXXXXX";
    folder = ::mkdtemp(pattern);
    const char* sections[] = {"Comm", "DontAsk", "Security", "Settings", "Windows"};
    std::mt19937 random(2091);
    for (int i = 0; i < 2091; ++i) {
      const KorString section(sections[i % 5]);
      const KorString key = KorString::Format("Setting%sValue%d", i % 3 ? "Display" : "Stake", i);
      KorString value;
      switch (i % 4) {
        case 0:
          value = kor::NumberToText(static_cast<std::uint32_t>(random() % 100000));
          break;
        case 1:
          value = kor::NumberToText(static_cast<double>(random()) / 997.0);
          break;
        case 2:
          value = KorString(u"Baustelle Süd / Job 17");
          break;
        default:
          value = KorString(u"1");
      }
      document[section][key] = value;
    }
    utf16Path = folder + "/VESTRA_Field.ini";
    utf8Path = folder + "/VESTRA_Field.utf8.ini";
    // The same document is written in both encodings, so the two readers parse identical content.
    // A failure throws out of the constructor at the first Files() call.
    if (!kor::WriteIniFile(KorString(utf16Path), document, kor::kIniUtf16) ||
        !kor::WriteIniFile(KorString(utf8Path), document, kor::kIniUtf8)) {
      throw std::runtime_error("cannot write the benchmark's INI files in " + folder);
    }
    // The tree is parsed once here so the property-tree writers serialise the same keys as the
    // library's writers.
    boost::property_tree::ini_parser::read_ini(utf8Path, tree);
  }
  // The object lives in a function-local static, so the folder is removed at program exit.
  ~IniFiles() { std::filesystem::remove_all(folder); }

  std::string folder, utf16Path, utf8Path;
  kor::IniDocument document;
  boost::property_tree::ptree tree;
};

// Constructed on first call by whichever INI benchmark runs first, then shared by all of them.
IniFiles& Files() {
  static IniFiles files;
  return files;
}

void BM_ReadIni_ReadIniFileUtf16(benchmark::State& state) {
  const KorString path(Files().utf16Path);
  std::size_t keys = 0;
  for (auto _ : state) {
    kor::IniDocument document;
    int encoding = 0;
    if (!kor::ReadIniFile(path, document, encoding)) state.SkipWithError("cannot read the file");
    // Reset on each pass. The last count is reported as the "keys" counter so the two readers can
    // be checked to see the same number of keys.
    keys = 0;
    for (const auto& [name, section] : document)
      keys += section.size();
    benchmark::DoNotOptimize(keys);
  }
  state.counters["keys"] = static_cast<double>(keys);
}
BENCHMARK(BM_ReadIni_ReadIniFileUtf16)->Unit(benchmark::kMicrosecond);

void BM_ReadIni_PropertyTreeUtf8(benchmark::State& state) {
  const std::string path = Files().utf8Path;
  std::size_t keys = 0;
  for (auto _ : state) {
    boost::property_tree::ptree tree;
    boost::property_tree::ini_parser::read_ini(path, tree);
    keys = 0;
    // The tree's top-level children are the sections; each child's size is its key count.
    for (const auto& section : tree)
      keys += section.second.size();
    benchmark::DoNotOptimize(keys);
  }
  state.counters["keys"] = static_cast<double>(keys);
}
BENCHMARK(BM_ReadIni_PropertyTreeUtf8)->Unit(benchmark::kMicrosecond);

// The crash-safe write: temporary file, fsync, rename, fsync of the folder.
void BM_WriteIni_WriteIniFileUtf16(benchmark::State& state) {
  const KorString path(Files().folder + "/written.ini");
  for (auto _ : state)
    benchmark::DoNotOptimize(kor::WriteIniFile(path, Files().document, kor::kIniUtf16));
}
BENCHMARK(BM_WriteIni_WriteIniFileUtf16)->Unit(benchmark::kMicrosecond);

// write_ini truncates and rewrites in place, with no fsync: a crash can leave half a file.
void BM_WriteIni_PropertyTreeUtf8(benchmark::State& state) {
  const std::string path = Files().folder + "/written.utf8.ini";
  for (auto _ : state)
    boost::property_tree::ini_parser::write_ini(path, Files().tree);
}
BENCHMARK(BM_WriteIni_PropertyTreeUtf8)->Unit(benchmark::kMicrosecond);

// The formatting work alone, in memory.
void BM_WriteIni_SerialiseIniUtf16(benchmark::State& state) {
  for (auto _ : state) {
    // Only formatting into a byte string is timed here, with no file or sync.
    std::string bytes = kor::SerialiseIni(Files().document, kor::kIniUtf16);
    benchmark::DoNotOptimize(bytes.data());
  }
}
BENCHMARK(BM_WriteIni_SerialiseIniUtf16)->Unit(benchmark::kMicrosecond);

void BM_WriteIni_PropertyTreeToStream(benchmark::State& state) {
  for (auto _ : state) {
    std::ostringstream out;
    boost::property_tree::ini_parser::write_ini(out, Files().tree);
    benchmark::DoNotOptimize(out.str().data());
  }
}
BENCHMARK(BM_WriteIni_PropertyTreeToStream)->Unit(benchmark::kMicrosecond);

// ---- numbers: doubles as stored in settings

std::vector<double> Doubles() {
  // A fixed seed gives the same 1,024 coordinates in ±1e6 on every run.
  std::mt19937_64 random(42);
  std::uniform_real_distribution<double> coordinate(-1e6, 1e6);
  std::vector<double> values(1024);
  for (double& v : values)
    v = coordinate(random);
  return values;
}

void BM_DoubleToText_NumberToText(benchmark::State& state) {
  const auto values = Doubles();
  std::size_t i = 0;
  for (auto _ : state) {
    // i++ & 1023 wraps after 1,024 values, cycling through the table without a modulo.
    KorString text = kor::NumberToText(values[i++ & 1023]);
    benchmark::DoNotOptimize(text.c_str());
  }
}
BENCHMARK(BM_DoubleToText_NumberToText);

void BM_DoubleToText_ToCharsStackBuffer(benchmark::State& state) {
  const auto values = Doubles();
  std::size_t i = 0;
  for (auto _ : state) {
    char buffer[32];
    // 32 characters exceed the longest shortest-round-trip form of a double, which is 24
    // characters.
    auto r = std::to_chars(buffer, buffer + sizeof buffer, values[i++ & 1023]);
    benchmark::DoNotOptimize(buffer);
    benchmark::DoNotOptimize(r.ptr);
  }
}
BENCHMARK(BM_DoubleToText_ToCharsStackBuffer);

// What a caller who needs an owned wide text writes: to_chars, then the ASCII widened into a
// std::u16string (which allocates once the text outgrows its seven inline units).
void BM_DoubleToText_ToCharsU16string(benchmark::State& state) {
  const auto values = Doubles();
  std::size_t i = 0;
  for (auto _ : state) {
    char buffer[32];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, values[i++ & 1023]);
    // Each ASCII char is widened to one char16_t.
    std::u16string text(buffer, r.ptr);
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_DoubleToText_ToCharsU16string);

void BM_TextToDouble_TextToNumber(benchmark::State& state) {
  std::vector<KorString> texts;
  // The inputs are the library's own output, so both parsers read exactly the same texts.
  for (double v : Doubles())
    texts.push_back(kor::NumberToText(v));
  std::size_t i = 0;
  for (auto _ : state) {
    double value = 0;
    benchmark::DoNotOptimize(kor::TextToNumber(texts[i++ & 1023].view(), value));
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_TextToDouble_TextToNumber);

void BM_TextToDouble_FromCharsStackBuffer(benchmark::State& state) {
  std::vector<std::string> texts;
  for (double v : Doubles())
    texts.push_back(kor::NumberToText(v).ToUtf8());
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& text = texts[i++ & 1023];
    double value = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    benchmark::DoNotOptimize(r.ptr);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_TextToDouble_FromCharsStackBuffer);

}  // namespace
