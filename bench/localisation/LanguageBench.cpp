// Language lookups and pack unpacking against what a user would pick instead: a plain hash map
// and gettext's catalogue for lookups, libzip's own extraction loop for unpacking.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <libintl.h>
#include <unistd.h>
#include <zip.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "korutils/Files.h"
#include "korutils/Folders.h"
#include "korutils/Translate.h"
#include "vfutils/folders/AppFolders.h"
#include "vfutils/frame/ApplicationIdentity.h"
#include "vfutils/localisation/LanguageLoader.h"
#include "vfutils/localisation/Terminology.h"

namespace {

namespace fs = std::filesystem;
// Number of entries in both the language file and the gettext catalogue.
constexpr int kTexts = 5000;

// Key(i) and Value(i) form the i-th pair in the language file, the catalogue and the hash map
// alike.
std::string Key(int i) {
  return "Survey text number " + std::to_string(i) + " of the field program";
}
std::string Value(int i) {
  return "Vermessungstext Nummer " + std::to_string(i) + " des Feldprogramms";
}

// One scratch root for the whole run: program folder with the packs, settings, a catalogue.
struct Scratch {
  std::string root;
  std::string languageText;
  // Points the library's program, settings and data folders into the scratch root. The language
  // text is built before the packs because MakePack stores it inside each pack.
  Scratch() {
    char pattern[] = "/tmp/vfutils-language-bench-XXXXXX";
    if (!::mkdtemp(pattern)) std::abort();
    root = pattern;
    fs::create_directories(root + "/program/Lng");
    kor::SetProgramFolder(kor::KorString(root + "/program"));
    kor::SetUserSettingsFolder(kor::KorString(root + "/settings"));
    kor::SetUserDataFolder(kor::KorString(root + "/data"));
    // Lines end in CRLF under a single [texts] section.
    languageText = "[texts]\r\n";
    for (int i = 0; i < kTexts; ++i)
      languageText += Key(i) + "=" + Value(i) + "\r\n";
    for (const char* code : {"de-DE", "es-ES"})
      MakePack(code);
    // The same texts as a gettext catalogue.
    std::string po = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n";
    // The catalogue opens with the empty msgid header that declares UTF-8, followed by one entry
    // per pair.
    for (int i = 0; i < kTexts; ++i)
      po += "msgid \"" + Key(i) + "\"\nmsgstr \"" + Value(i) + "\"\n";
    fs::create_directories(root + "/locale/de/LC_MESSAGES");
    std::ofstream(root + "/bench.po") << po;
    const std::string command =
        "msgfmt -o '" + root + "/locale/de/LC_MESSAGES/bench.mo' '" + root + "/bench.po'";
    // msgfmt must be on the PATH; the run aborts if the catalogue cannot be compiled.
    if (std::system(command.c_str()) != 0) std::abort();
  }
  ~Scratch() { fs::remove_all(root); }
  std::string Pack(const char* code) const {
    return root + "/program/Lng/VESTRA_Field_" + code + ".zip";
  }
  // The language file and 30 help pages of about 8 KiB each.
  void MakePack(const char* code) {
    int error = 0;
    zip_t* archive = zip_open(Pack(code).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // zip_source_buffer with 0 for freep neither copies nor frees the bytes, and libzip reads them
    // when zip_close writes the archive. The strings are therefore held in a static vector that
    // outlives this call.
    static std::vector<std::string> keep;
    keep.push_back(languageText);
    const std::string lng = std::string("VESTRA_Field_") + code + ".lng";
    zip_file_add(archive, lng.c_str(),
                 zip_source_buffer(archive, keep.back().data(), keep.back().size(), 0),
                 ZIP_FL_ENC_UTF_8);
    for (int page = 0; page < 30; ++page) {
      std::string html = "<html><body>";
      for (int line = 0; line < 200; ++line)
        html += "<p>Help page " + std::to_string(page) + " line " + std::to_string(line) + "</p>";
      keep.push_back(html + "</body></html>");
      const std::string name = "help/page" + std::to_string(page) + ".html";
      zip_file_add(archive, name.c_str(),
                   zip_source_buffer(archive, keep.back().data(), keep.back().size(), 0),
                   ZIP_FL_ENC_UTF_8);
    }
    // The archive is only written here; a failure aborts the run.
    if (zip_close(archive) != 0) std::abort();
  }
};

// Built once on first use and removed at program exit.
Scratch& TheScratch() {
  static Scratch scratch;
  return scratch;
}

// Keys to look up: every other one hits, every other one misses.
std::vector<kor::KorString> LookupKeys() {
  std::vector<kor::KorString> keys;
  for (int i = 0; i < kTexts; ++i)
    keys.emplace_back(i % 2 ? Key(i) : Key(i) + " (missing)");
  return keys;
}

// Writes the 5,000-entry text to a file and loads it, then selects the layout edition so its term
// lookup runs before each translation.
void LoadLanguage() {
  Scratch& scratch = TheScratch();
  if (!kor::WriteWholeFile(kor::KorString(scratch.root + "/bench.lng"), scratch.languageText) ||
      !kor::LoadLanguageFile(kor::KorString(scratch.root + "/bench.lng")))
    std::abort();
  // The layout edition's terms are consulted before every lookup.
  kor::SetApplicationIdentity(kor::kProgramLayout, 0);
}

void BM_Translate(benchmark::State& state) {
  LoadLanguage();
  const auto keys = LookupKeys();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(kor::Translate(keys[i]));
    i = (i + 1) % keys.size();
  }
  // Unloads the language so the next benchmark starts from none.
  kor::ClearLanguage();
}
BENCHMARK(BM_Translate);

void BM_TranslateNarrow(benchmark::State& state) {
  LoadLanguage();
  std::vector<std::string> keys;
  for (const auto& key : LookupKeys())
    keys.push_back(key.ToUtf8());
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(kor::Translate(keys[i].c_str()));
    i = (i + 1) % keys.size();
  }
  kor::ClearLanguage();
}
BENCHMARK(BM_TranslateNarrow);

// Texts the layout edition renames, each once as it stands (renamed, then found in the language)
// and once unknown; the language holds a translation of every replacement.
void BM_TranslateLayoutTerms(benchmark::State& state) {
  Scratch& scratch = TheScratch();
  std::string text = scratch.languageText;
  std::vector<kor::KorString> keys;
  // For each term row, the language gets "replacement=replacement (de)", and two keys are queued:
  // the English term, which is renamed and then found, and that term with " (missing)", which is
  // found in neither.
  for (auto table : {kor::PolylineTerms(), kor::LayoutEditionTerms()}) {
    for (const kor::TermRow& row : table) {
      text += std::string(row.replacement) + "=" + row.replacement + " (de)\r\n";
      keys.emplace_back(row.english);
      keys.emplace_back(std::string(row.english) + " (missing)");
    }
  }
  if (!kor::WriteWholeFile(kor::KorString(scratch.root + "/terms.lng"), text)) std::abort();
  if (!kor::LoadLanguageFile(kor::KorString(scratch.root + "/terms.lng"))) std::abort();
  kor::SetApplicationIdentity(kor::kProgramLayout, 0);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(kor::Translate(keys[i]));
    i = (i + 1) % keys.size();
  }
  kor::ClearLanguage();
}
BENCHMARK(BM_TranslateLayoutTerms);

void BM_UnorderedMapFind(benchmark::State& state) {
  std::unordered_map<std::u16string, std::u16string> map;
  for (int i = 0; i < kTexts; ++i)
    map.emplace(kor::KorString(Key(i)).view(), kor::KorString(Value(i)).view());
  std::vector<std::u16string> keys;
  for (const auto& key : LookupKeys())
    keys.emplace_back(key.view());
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.find(keys[i]));
    i = (i + 1) % keys.size();
  }
}
BENCHMARK(BM_UnorderedMapFind);

void BM_Dgettext(benchmark::State& state) {
  Scratch& scratch = TheScratch();
  ::setenv("LANGUAGE", "de", 1);
  std::setlocale(LC_ALL, "C.UTF-8");
  ::bindtextdomain("bench", (scratch.root + "/locale").c_str());
  std::vector<std::string> keys;
  for (const auto& key : LookupKeys())
    keys.push_back(key.ToUtf8());
  // A known hit is checked before timing; dgettext returns the msgid itself when the catalogue is
  // not used, so a failed setup is caught here.
  if (std::string(::dgettext("bench", Key(1).c_str())) != Value(1)) {
    state.SkipWithError("the catalogue does not translate");
    return;
  }
  std::size_t i = 0;
  for (auto _ : state) {
    // On a miss dgettext hands back the key's own pointer, so misses cost only the lookup.
    benchmark::DoNotOptimize(::dgettext("bench", keys[i].c_str()));
    i = (i + 1) % keys.size();
  }
}
BENCHMARK(BM_Dgettext);

void BM_UnpackLanguagePack(benchmark::State& state) {
  Scratch& scratch = TheScratch();
  const kor::KorString target(scratch.root + "/unpacked");
  kor::LanguageLoader loader;
  for (auto _ : state) {
    kor::KorString file;
    // The target is removed outside timing, so every iteration unpacks into an empty folder.
    if (!loader.UnpackLanguagePack(u"VESTRA_Field_de-DE.zip", target, file)) std::abort();
    state.PauseTiming();
    fs::remove_all(target.ToUtf8());
    state.ResumeTiming();
  }
}
BENCHMARK(BM_UnpackLanguagePack)->Unit(benchmark::kMillisecond);

// libzip's own loop: every entry inflated into its file, each file synced, as the loader does.
void BM_LibzipExtract(benchmark::State& state) {
  Scratch& scratch = TheScratch();
  const std::string target = scratch.root + "/unpacked";
  std::vector<char> buffer(65536);
  for (auto _ : state) {
    int error = 0;
    zip_t* archive = zip_open(scratch.Pack("de-DE").c_str(), ZIP_RDONLY, &error);
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
      // Entry names include the help/ prefix, so parent folders are created before each file is
      // opened.
      const std::string path = target + "/" + zip_get_name(archive, i, 0);
      fs::create_directories(fs::path(path).parent_path());
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      zip_file_t* file = zip_fopen_index(archive, i, 0);
      zip_int64_t n;
      while ((n = zip_fread(file, buffer.data(), buffer.size())) > 0) {
        if (::write(fd, buffer.data(), static_cast<std::size_t>(n)) != n) std::abort();
      }
      zip_fclose(file);
      ::fsync(fd);
      ::close(fd);
    }
    // The archive was opened read-only, so it is closed without writing anything back.
    zip_discard(archive);
    state.PauseTiming();
    fs::remove_all(target);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LibzipExtract)->Unit(benchmark::kMillisecond);

void BM_SelectLanguage(benchmark::State& state) {
  TheScratch();
  kor::LanguageLoader loader;
  // An empty file name counts as success; otherwise the file is loaded from the language work
  // folder.
  const auto load = [](const char16_t* file) {
    return file[0] == 0 || kor::LoadLanguageFile(kor::LanguageWorkFolder() + file);
  };
  // Alternating German and Spanish makes every call switch language rather than reselect the
  // current one.
  bool german = true;
  for (auto _ : state) {
    if (!loader.SelectLanguage(german ? u"German (Deutsch)" : u"Spanish (Español)", load)) {
      std::abort();
    }
    german = !german;
  }
  kor::ClearLanguage();
}
BENCHMARK(BM_SelectLanguage)->Unit(benchmark::kMillisecond);

}  // namespace
