/*
 * Tests LanguageLoader against temporary program and settings folders from LanguageRootsTest. It
 * covers how packs in the Lng folder and the installer's lng.ini become the language list and
 * display names. It also covers how selecting a language unpacks its pack into the work folder,
 * asks the host callback to load it and stores the choice, and how each failure leaves the stored
 * language in use. The Host records every file name the loader hands to its callback, where an
 * empty name means back to the built-in English texts. Later tests damage the packs, the work
 * folder or the settings between steps and check the prepare codes, the logged error sites, and
 * that nothing is left beside or deleted through the work folder.
 */
#include "vfutils/localisation/LanguageLoader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "LanguageFixture.h"
#include "korutils/Translate.h"
#include "vfutils/localisation/LogSites.h"
#include "vfutils/settings/SettingsStore.h"

namespace kor {
namespace {

namespace fs = std::filesystem;
using test::LogCapture;
using test::PackEntry;
using test::ReadFile;
using test::WriteFile;

// Lines end in CRLF. The key Linework\s is what Translate("Linework ") finds after the German
// switch, so \s stands for a trailing blank.
const std::string kGerman = "[texts]\r\nLinework=Linienzug\r\nLinework\\s=Linienzüge\r\n";
const std::string kSpanish = "[texts]\r\nLinework=Polilínea\r\n";

// Sorted relative paths below folder, empty when it is absent, so an absent work folder and an
// empty one look the same.
std::vector<std::string> Tree(const std::string& folder) {
  std::vector<std::string> paths;
  if (!fs::exists(folder)) return paths;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    paths.push_back(e.path().lexically_relative(folder).string());
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Display names in the loader's list order.
std::vector<std::string> Names(LanguageLoader& loader) {
  std::vector<std::string> names;
  for (const auto& entry : loader.Languages())
    names.push_back(entry.displayName.ToUtf8());
  return names;
}

// What stands beside the work folder under a sibling's name ("lng.unpack-<pid>-<n>").
std::vector<std::string> Siblings() {
  std::vector<std::string> names;
  const fs::path hidden = HiddenFieldFolder().ToUtf8();
  if (!fs::exists(hidden)) return names;
  for (const auto& e : fs::directory_iterator(hidden)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with("lng.")) names.push_back(name);
  }
  return names;
}

// The text of the first error logged.
std::string ErrorText(const LogCapture& log) {
  for (const LogEntry& entry : log.entries()) {
    if (entry.kind == LogKind::kError) return entry.text;
  }
  return {};
}

// The default "(absent)" tells a missing key apart from a stored empty string, which is what
// choosing English stores.
KorString StoredLng() {
  KorString value;
  GetSettingsStore().GetString(kSettingLng, value, KorString(u"(absent)"));
  return value;
}

// A host's loader: records what it is asked and loads it as a host would.
struct Host {
  std::vector<std::string> calls;
  bool refuse = false;
  // The lambda captures this, so the Host must outlive every call the loader makes through it. An
  // empty name means back to English and is never refused, while refuse fails only real files,
  // which load from the work folder.
  LanguageSwitchCallback callback() {
    return [this](const char16_t* file) {
      calls.push_back(KorString(file).ToUtf8());
      if (file[0] == 0) {
        ClearLanguage();
        return true;
      }
      if (refuse) return false;
      return LoadLanguageFile(LanguageWorkFolder() + file);
    };
  }
};

class LanguageLoaderTest : public test::LanguageRootsTest {};

TEST_F(LanguageLoaderTest, ListOfAnEmptyFolderIsEnglishAndTheInstallerEntryGoesFirst) {
  LanguageLoader loader;
  EXPECT_TRUE(loader.BuildLanguageList());
  EXPECT_EQ(Names(loader), (std::vector<std::string>{"English (English)"}));

  // The installer's pack need not exist in the Lng folder to be listed. Its entry goes before
  // English with fromInstaller set.
  WriteInstallerLanguage("VESTRA_Field_fr-FR.zip\r\n");
  EXPECT_TRUE(loader.BuildLanguageList());
  ASSERT_EQ(Names(loader), (std::vector<std::string>{"French (Français)", "English (English)"}));
  const LanguageEntry& installer = loader.Languages()[0];
  EXPECT_EQ(installer.fromInstaller, 1);
  EXPECT_EQ(installer.packFile, u"VESTRA_Field_fr-FR.zip");
  EXPECT_EQ(installer.languageFile, u"VESTRA_Field_fr-FR.lng");
  EXPECT_EQ(loader.Languages()[1].fromInstaller, 0);
  EXPECT_TRUE(loader.Languages()[1].packFile.empty());
}

TEST_F(LanguageLoaderTest, PacksAreListedByDisplayNameAndTheInstallerPackIsNotRepeated) {
  MakePack("es-ES", kSpanish);
  MakePack("de-DE", kGerman);
  MakePack("xx-XX", kGerman);  // a code the table lacks: listed under its title
  // Any .zip in the Lng folder counts, whatever its name or the case of its extension. The .lng
  // inside it gives the language file, and readme.txt is skipped.
  test::MakeZip(packs() + "/Other.ZIP", {{"Other.lng", kGerman}});
  WriteFile(packs() + "/readme.txt", "not a pack");
  // The installer names the German pack in other letter case, so it is matched to that pack rather
  // than added again, leaving five entries.
  WriteInstallerLanguage("vestra_field_de-de.ZIP");
  LanguageLoader loader;
  EXPECT_EQ(loader.LanguageCount(), 5);
  // Sorted by display name. A pack without a known code shows its file name without the extension.
  EXPECT_EQ(Names(loader),
            (std::vector<std::string>{"English (English)", "German (Deutsch)", "Other",
                                      "Spanish (Español)", "VESTRA_Field_xx-XX"}));
  EXPECT_EQ(loader.Languages()[2].languageFile, u"Other.lng");

  // An English pack stands in for the added entry.
  MakePack("en-US", kGerman);
  EXPECT_TRUE(loader.BuildLanguageList());
  EXPECT_EQ(loader.LanguageCount(), 5);
  EXPECT_EQ(loader.Languages()[0].packFile, u"VESTRA_Field_en-US.zip");

  KorString name(u"unchanged");
  EXPECT_EQ(loader.LanguageAt(1, name, nullptr), u"German (Deutsch)");
  // Index 5 equals the count and so is out of range. The result is empty, and name keeps the value
  // the previous call wrote.
  EXPECT_EQ(loader.LanguageAt(5, name, nullptr), u"");
  EXPECT_EQ(name, u"German (Deutsch)");
}

TEST_F(LanguageLoaderTest, EntriesAndDisplayNames) {
  struct Case {
    const char16_t* name;
    const char16_t* pack;
    const char16_t* language;
  };
  // A .zip suffix in any case makes a pack whose language file has the same title with .lng, and
  // trailing blanks are trimmed. A bare .zip has no title and is taken as a language file. Any
  // folder part, with either separator, is stripped, and .. leaves nothing.
  for (const Case& c :
       {Case{u"VESTRA_Field_de-DE.zip", u"VESTRA_Field_de-DE.zip", u"VESTRA_Field_de-DE.lng"},
        Case{u"a.ZIP  ", u"a.ZIP", u"a.lng"}, Case{u".zip", u"", u".zip"},
        Case{u"words.lng", u"", u"words.lng"},
        // Names from outside are plain file names.
        Case{u"../../etc/x.zip", u"x.zip", u"x.lng"}, Case{u"..\\..\\x.lng", u"", u"x.lng"},
        Case{u"..", u"", u""}}) {
    SCOPED_TRACE(KorString(c.name).ToUtf8());
    const LanguageEntry entry = LanguageEntry::FromFileName(c.name);
    EXPECT_EQ(entry.packFile, c.pack);
    EXPECT_EQ(entry.languageFile, c.language);
  }

  KorString code(u"x");
  // An empty file name is the built-in English, with code en-US.
  EXPECT_EQ(PackDisplayName(u"", false, &code), u"English (English)");
  EXPECT_EQ(code, u"en-US");
  EXPECT_EQ(PackDisplayName(u"VESTRA_Field_es-ES.lng", false, &code), u"Spanish (Español)");
  EXPECT_EQ(code, u"es-ES");
  // Prefix and code match in any letter case. Passing true asks for the short name without the
  // native one in brackets.
  EXPECT_EQ(PackDisplayName(u"vestra_field_ES-es.zip", true, &code), u"Spanish");
  // An unknown code gives the title without its extension and clears the code.
  EXPECT_EQ(PackDisplayName(u"VESTRA_Field_xx.zip", false, &code), u"VESTRA_Field_xx");
  EXPECT_EQ(code, u"");
  // The code pointer may be null.
  EXPECT_EQ(PackDisplayName(u"Mine.lng", false, nullptr), u"Mine");
}

TEST_F(LanguageLoaderTest, InstallerLanguageEncodings) {
  struct Case {
    const char* what;
    std::string bytes;
    const char16_t* expected;
  };
  // The FF FE byte order mark, followed by de.zip, CR and LF as two-byte little-endian units,
  // makes 2 + 16 bytes.
  const std::string utf16 =
      std::string("\xFF\xFE", 2) + std::string("d\0e\0.\0z\0i\0p\0\r\0\n\0", 16);
  // Trailing blanks and line ends go, and a UTF-8 mark is dropped. A byte that is not valid UTF-8
  // becomes U+FFFD, and a NUL ends the text. Only the first 259 bytes are read, and UTF-16 with an
  // odd last byte loses that byte.
  const Case cases[] = {
      {"UTF-8 with trailing blanks", "VESTRA_Field_de-DE.zip \t\r\n", u"VESTRA_Field_de-DE.zip"},
      {"UTF-16LE after its mark", utf16, u"de.zip"},
      {"UTF-8 mark dropped", "\xEF\xBB\xBF\xC3\xA9.zip", u"é.zip"},
      {"bad bytes", "a\xFF.zip", u"a\uFFFD.zip"},
      {"ends at a NUL", std::string("a.zip\0b", 7), u"a.zip"},
      {"only 259 bytes count", std::string(300, 'x'), nullptr},
      {"UTF-16 cut in the middle",
       std::string("\xFF\xFE"
                   "a\0b",
                   5),
       u"a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteInstallerLanguage(c.bytes);
    const KorString text = InstallerLanguage();
    // A null expectation marks the over-long case, which is checked against 259 x's below.
    if (c.expected) {
      EXPECT_EQ(text, c.expected);
    } else {
      EXPECT_EQ(text, KorString(std::string(259, 'x')));
    }
  }
  // The user settings folder is the second place.
  fs::remove(program_ + "/lng.ini");
  EXPECT_EQ(InstallerLanguage(), u"");
  WriteFile(settings_ + "/lng.ini", "user.zip");
  EXPECT_EQ(InstallerLanguage(), u"user.zip");
  // A FIFO is no language and does not block.
  fs::remove(settings_ + "/lng.ini");
  // Opening a FIFO for reading waits for a writer, so the call returning at all shows it was not
  // opened that way.
  ASSERT_EQ(::mkfifo((program_ + "/lng.ini").c_str(), 0600), 0);
  EXPECT_EQ(InstallerLanguage(), u"");
}

TEST_F(LanguageLoaderTest, UsersChoiceStandsUntilTheInstallerWritesANewLanguage) {
  LanguageLoader loader;
  // With nothing stored, the built-in English is current, and its code names the help file.
  EXPECT_EQ(CurrentLanguageFile(), u"");
  EXPECT_EQ(loader.CurrentLanguageCode(), u"en-US");
  EXPECT_EQ(loader.HelpFileName(), u"Help_en-US.zip");
  EXPECT_EQ(loader.DefaultHelpFileName(), u"Help_en-US.zip");

  SetCurrentLanguageFile(u"VESTRA_Field_de-DE.lng");
  EXPECT_EQ(CurrentLanguageFile(), u"VESTRA_Field_de-DE.lng");
  EXPECT_EQ(loader.CurrentLanguageName(false), u"German (Deutsch)");
  EXPECT_EQ(loader.CurrentLanguageName(true), u"German");
  EXPECT_EQ(loader.HelpFileName(), u"Help_de-DE.zip");

  // Writing lng.ini overrides the user's German. The installer's text is recorded under
  // kSettingLngFromInstaller and is also stored as the language.
  WriteInstallerLanguage("VESTRA_Field_es-ES.zip");
  EXPECT_EQ(CurrentLanguageFile(), u"VESTRA_Field_es-ES.zip");
  KorString seen;
  GetSettingsStore().GetString(kSettingLngFromInstaller, seen, KorString());
  EXPECT_EQ(seen, u"VESTRA_Field_es-ES.zip");
  EXPECT_EQ(StoredLng(), u"VESTRA_Field_es-ES.zip");

  // Once that text is recorded, the same lng.ini no longer overrides, so the user's later choice
  // stands.
  SetCurrentLanguageFile(u"VESTRA_Field_de-DE.lng");
  EXPECT_EQ(CurrentLanguageFile(), u"VESTRA_Field_de-DE.lng");
}

TEST_F(LanguageLoaderTest, SelectingUnpacksLoadsStoresAndRemovesTheOldFile) {
  MakePack("de-DE", kGerman, {{"help/index.html", "<p>Hilfe</p>"}});
  MakePack("es-ES", kSpanish);
  LanguageLoader loader;
  Host host;

  // The host is first told to clear the texts with the empty name, then to load the new file from
  // the work folder.
  ASSERT_TRUE(loader.SelectLanguage(u"German (Deutsch)", host.callback()));
  EXPECT_EQ(host.calls, (std::vector<std::string>{"", "VESTRA_Field_de-DE.lng"}));
  EXPECT_EQ(StoredLng(), u"VESTRA_Field_de-DE.lng");
  // The stored pack size is the pack file's byte size, kept as an int32.
  EXPECT_EQ(CurrentLanguagePackSize(),
            static_cast<std::int32_t>(fs::file_size(packs() + "/VESTRA_Field_de-DE.zip")));
  // The whole pack is unpacked, help pages included, not only the language file.
  EXPECT_EQ(Tree(work()),
            (std::vector<std::string>{"VESTRA_Field_de-DE.lng", "help", "help/index.html"}));
  EXPECT_EQ(Translate("Linework"), u"Linienzug");
  EXPECT_EQ(Translate("Linework "), u"Linienzüge");
  // A path whose file name is in the work folder is redirected there, whatever folder it named;
  // other paths come back unchanged.
  EXPECT_EQ(loader.LocalisedFilePath(u"/elsewhere/VESTRA_Field_de-DE.lng"),
            KorString(work() + "/VESTRA_Field_de-DE.lng"));
  EXPECT_EQ(loader.LocalisedFilePath(u"/elsewhere/none.html"), u"/elsewhere/none.html");
  bool current = false;
  KorString name;
  loader.LanguageAt(1, name, &current);
  EXPECT_EQ(name, u"German (Deutsch)");
  EXPECT_TRUE(current);

  // The same language with the same pack: nothing is unpacked, the host is still asked.
  fs::remove(work() + "/help/index.html");
  host.calls.clear();
  ASSERT_TRUE(loader.SelectLanguage(u"German (Deutsch)", host.callback()));
  EXPECT_EQ(host.calls, (std::vector<std::string>{"VESTRA_Field_de-DE.lng"}));
  EXPECT_FALSE(fs::exists(work() + "/help/index.html"));

  host.calls.clear();
  ASSERT_TRUE(loader.SelectLanguage(u"Spanish (Español)", host.callback()));
  // Switching packs replaces the work folder's contents, so German's help folder is gone.
  EXPECT_EQ(Tree(work()), (std::vector<std::string>{"VESTRA_Field_es-ES.lng"}));
  EXPECT_EQ(Translate("Linework"), u"Polilínea");

  // Back to English: no callback for the new file, empty settings.
  host.calls.clear();
  ASSERT_TRUE(loader.SelectLanguage(u"English (English)", host.callback()));
  EXPECT_EQ(host.calls, (std::vector<std::string>{""}));
  EXPECT_EQ(StoredLng(), u"");
  EXPECT_EQ(CurrentLanguagePackSize(), 0);
  // The work folder ends up empty or absent, since Tree gives an empty list for both.
  EXPECT_EQ(Tree(work()), std::vector<std::string>{});
  EXPECT_EQ(Translate("Linework"), u"Linework");
}

TEST_F(LanguageLoaderTest, ARefusedSwitchStoresNothingAndHandsTheStoredLanguageBack) {
  MakePack("de-DE", kGerman);
  MakePack("es-ES", kSpanish);
  LanguageLoader loader;
  Host host;
  ASSERT_TRUE(loader.SelectLanguage(u"German (Deutsch)", host.callback()));
  host.calls.clear();
  host.refuse = true;
  LogCapture log;
  EXPECT_FALSE(loader.SelectLanguage(u"Spanish (Español)", host.callback()));
  EXPECT_EQ(log.errors(), test::Sites({logsite::LanguageLoader::kHostRefused}));
  // Asked twice (after unpacking, then once more), then given the stored language again.
  EXPECT_EQ(host.calls,
            (std::vector<std::string>{"", "VESTRA_Field_es-ES.lng", "VESTRA_Field_es-ES.lng",
                                      "VESTRA_Field_de-DE.lng"}));
  // The stored language, and its copy in the work folder, are German's, as before the refused
  // switch.
  EXPECT_EQ(StoredLng(), u"VESTRA_Field_de-DE.lng");
  EXPECT_TRUE(fs::exists(work() + "/VESTRA_Field_de-DE.lng"));
}

// Packs that must not be unpacked: the switch fails with its code, nothing lands outside the
// work folder, no file is left behind, and the stored language is prepared again.
TEST_F(LanguageLoaderTest, BadPacksFailWithTheirCodeAndLeaveNothing) {
  MakePack("de-DE", kGerman);
  struct Case {
    const char* what;
    std::string code;
    std::vector<PackEntry> entries;  // empty: the bytes below are the file
    std::string bytes;
    int expected;
  };
  const std::string lng = "VESTRA_Field_es-ES.lng";
  // Names that leave the work folder and a link entry get -4, data that is no archive gets -5, and
  // an archive without its .lng gets -1.
  const Case cases[] = {
      {"parent element", "es-ES", {{lng, kSpanish}, {"../escaped.txt", "x"}}, "", -4},
      {"absolute name", "es-ES", {{lng, kSpanish}, {"/tmp/escaped.txt", "x"}}, "", -4},
      {"backslash parent", "es-ES", {{lng, kSpanish}, {"a\\..\\..\\escaped.txt", "x"}}, "", -4},
      {"symbolic link", "es-ES", {{lng, kSpanish}, {"link", "/etc/passwd", 0120777}}, "", -4},
      {"not a zip", "es-ES", {}, "this is no archive", -5},
      {"truncated", "es-ES", {}, "", -5},
      {"no language file", "es-ES", {{"other.txt", "x"}}, "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string pack = packs() + "/VESTRA_Field_" + c.code + ".zip";
    if (!c.entries.empty()) {
      test::MakeZip(pack, c.entries);
    } else if (!c.bytes.empty()) {
      WriteFile(pack, c.bytes);
    } else {
      // With neither entries nor bytes, the pack is a real one cut in half, whose end, where zip
      // keeps its central directory, is missing.
      test::MakeZip(pack, {{lng, std::string(100000, 'a')}});
      const std::string whole = ReadFile(pack);
      WriteFile(pack, whole.substr(0, whole.size() / 2));
    }
    LanguageLoader loader;
    Host host;
    // Each case starts from German in use, so the checks below can show it is kept.
    ASSERT_TRUE(loader.SelectLanguage(u"German (Deutsch)", host.callback()));
    LogCapture log;
    host.calls.clear();
    // ActivateLanguage returns the code directly. SelectLanguage then fails and keeps the same
    // code for LastPrepareCode.
    EXPECT_EQ(loader.ActivateLanguage(u"Spanish (Español)"), c.expected);
    EXPECT_FALSE(loader.SelectLanguage(u"Spanish (Español)", host.callback()));
    EXPECT_EQ(loader.LastPrepareCode(), c.expected);
    // Only one error is logged across both calls, from the same site in every case.
    EXPECT_EQ(log.errors(), (std::vector<std::pair<std::string, int>>{
                                {"LanguageLoader", 487},
                            }));
    // The line names the cause, not only the place.
    const std::string cause =
        "code " + std::to_string(c.expected) + ": " + PrepareCodeText(c.expected);
    EXPECT_NE(ErrorText(log).find(cause), std::string::npos) << ErrorText(log);
    // The last load the host is asked for is German again.
    EXPECT_EQ(host.calls.back(), "VESTRA_Field_de-DE.lng");
    EXPECT_EQ(StoredLng(), u"VESTRA_Field_de-DE.lng");
    EXPECT_EQ(Translate("Linework"), u"Linienzug");
    EXPECT_FALSE(fs::exists(root_ / "escaped.txt"));
    EXPECT_FALSE(fs::exists("/tmp/escaped.txt"));
    // Even a pack that unpacked without its language file leaves the work folder as it was.
    EXPECT_EQ(Tree(work()), (std::vector<std::string>{"VESTRA_Field_de-DE.lng"}));
    EXPECT_EQ(Siblings(), std::vector<std::string>{});
    fs::remove(pack);
  }
}

TEST_F(LanguageLoaderTest, PrepareCodes) {
  LanguageLoader loader;
  const KorString target(root_ / "target");
  // The German pack is not in the Lng folder, which gives -6. The plain Mine.lng is not there
  // either, which gives -3.
  EXPECT_EQ(loader.PrepareLanguage(LanguageEntry::FromFileName(u"VESTRA_Field_de-DE.zip"), target),
            -6);
  EXPECT_EQ(loader.PrepareLanguage(LanguageEntry::FromFileName(u"Mine.lng"), target), -3);
  // A folder in the file's place is as missing as nothing; a file that is there but does not read
  // fails as a copy. Root reads past any mode, but not a kernel setting that only takes writes.
  fs::create_directories(packs() + "/Folder.lng");
  EXPECT_EQ(loader.PrepareLanguage(LanguageEntry::FromFileName(u"Folder.lng"), target), -3);
  const std::string locked = packs() + "/Locked.lng";
  const char* const writeOnly = "/proc/sys/vm/compact_memory";
  if (::geteuid() != 0) {
    WriteFile(locked, kGerman);
    fs::permissions(locked, fs::perms::none);
  } else if (fs::exists(writeOnly)) {
    fs::create_symlink(writeOnly, locked);
  }
  if (fs::exists(locked)) {
    EXPECT_EQ(loader.PrepareLanguage(LanguageEntry::FromFileName(u"Locked.lng"), target), -2);
  }
  // A .lng outside a pack is copied into the target unchanged, with code 0.
  WriteFile(packs() + "/Mine.lng", kGerman);
  EXPECT_EQ(loader.PrepareLanguage(LanguageEntry::FromFileName(u"Mine.lng"), target), 0);
  EXPECT_EQ(ReadFile(root_ / "target/Mine.lng"), kGerman);
  // A display name that matches no entry of the list gives -8.
  EXPECT_EQ(loader.ActivateLanguage(u"Nothing"), -8);

  MakePack("de-DE", kGerman);
  KorString file;
  // UnpackLanguagePack reports success as a bool and names the unpacked language file through its
  // last argument.
  EXPECT_TRUE(loader.UnpackLanguagePack(u"VESTRA_Field_de-DE.zip", target, file));
  EXPECT_EQ(file, u"VESTRA_Field_de-DE.lng");
  EXPECT_EQ(ReadFile(root_ / "target/VESTRA_Field_de-DE.lng"), kGerman);

  // A relative target would land wherever the process runs: refused, nothing created.
  const fs::path cwd = fs::current_path();
  // Working from root_, a relative target accepted by mistake would show up as root_/lng, which
  // the check below looks for. The old working folder is restored afterwards.
  fs::current_path(root_.path());
  EXPECT_EQ(loader.PrepareLanguage(LanguageEntry::FromFileName(u"VESTRA_Field_de-DE.zip"), u"lng/"),
            -4);
  // The same refusal gives -4 for a pack and -2 for a plain .lng copy.
  EXPECT_EQ(loader.PrepareLanguage(LanguageEntry::FromFileName(u"Mine.lng"), u"lng/"), -2);
  EXPECT_FALSE(fs::exists(root_ / "lng"));
  fs::current_path(cwd);
}

TEST_F(LanguageLoaderTest, TheWorkFolderIsNeverTheLanguageFolder) {
  MakePack("de-DE", kGerman);
  LanguageLoader loader;
  fs::create_directories(settings_ + "/vsf_field");
  // The work folder is a link to the packs: clearing it would delete them.
  fs::create_directory_symlink(packs(), work());
  LogCapture log;
  EXPECT_FALSE(loader.ClearLanguageWorkFolder());
  // One error from one site, and the packs the link names survive.
  EXPECT_EQ(log.errors(), (std::vector<std::pair<std::string, int>>{{"LanguageLoader", 412}}));
  EXPECT_TRUE(fs::exists(packs() + "/VESTRA_Field_de-DE.zip"));

  fs::remove(work());
  fs::create_directories(work() + "/sub");
  // A real folder is removed together with its subfolders.
  EXPECT_TRUE(loader.ClearLanguageWorkFolder());
  EXPECT_FALSE(fs::exists(work()));
  EXPECT_TRUE(loader.ClearLanguageWorkFolder());  // nothing there is nothing to clear
}

TEST_F(LanguageLoaderTest, TheCurrentLanguageIsPreparedAgainAtStart) {
  MakePack("de-DE", kGerman);
  LanguageLoader loader;
  auto english = loader.PrepareCurrentLanguage();
  ASSERT_TRUE(english) << english.error();
  // English needs no file, so the prepared path is empty.
  EXPECT_EQ(*english, u"");

  SetCurrentLanguageFile(u"VESTRA_Field_de-DE.lng");
  auto german = loader.PrepareCurrentLanguage();
  ASSERT_TRUE(german) << german.error();
  // The pack is unpacked into the work folder, and the full path of its language file there is
  // returned.
  EXPECT_EQ(*german, KorString(work() + "/VESTRA_Field_de-DE.lng"));
  EXPECT_TRUE(fs::exists(work() + "/VESTRA_Field_de-DE.lng"));

  // Only the file name of the stored value counts. The path parts are dropped, and the fr-FR file
  // is looked for in the Lng folder, where it is not.
  SetCurrentLanguageFile(u"../../VESTRA_Field_fr-FR.lng");
  auto missing = loader.PrepareCurrentLanguage();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "cannot prepare the language file 'VESTRA_Field_fr-FR.lng' (code -3: the language "
            "file is not in the language folder)");

  // The installer names the pack: the pack is unpacked and its language file is what loads.
  MakePack("es-ES", kSpanish);
  // The installer's text names the pack, not a .lng, and preparing maps it to the pack's language
  // file.
  WriteInstallerLanguage("VESTRA_Field_es-ES.zip\r\n");
  auto installer = loader.PrepareCurrentLanguage();
  ASSERT_TRUE(installer) << installer.error();
  EXPECT_EQ(*installer, KorString(work() + "/VESTRA_Field_es-ES.lng"));
  Host host;
  const LanguageInUse inUse = loader.LoadCurrentLanguage(host.callback());
  // An empty fallback means the stored language loaded rather than the built-in English.
  EXPECT_EQ(inUse.fallback, "");
  EXPECT_EQ(Translate("Linework"), u"Polilínea");
}

// A pack damaged after it was unpacked: choosing the language again keeps the copy in use (and
// the pack size it came from, so the next switch tries again) and logs why the pack was refused.
TEST_F(LanguageLoaderTest, ReselectingADamagedPackKeepsTheCopyInUse) {
  MakePack("de-DE", kGerman, {{"help/index.html", "<p>Hilfe</p>"}});
  LanguageLoader loader;
  Host host;
  ASSERT_TRUE(loader.SelectLanguage(u"German (Deutsch)", host.callback()));
  const std::int32_t goodSize = CurrentLanguagePackSize();
  WriteFile(packs() + "/VESTRA_Field_de-DE.zip", std::string(3000, '\x5a'));

  LogCapture log;
  // Choosing the same language still succeeds. The copy from the good pack stays in use, while the
  // failed unpack is logged with its code.
  EXPECT_TRUE(loader.SelectLanguage(u"German (Deutsch)", host.callback()));
  EXPECT_EQ(loader.LastPrepareCode(), kPrepareOpenFailed);
  EXPECT_EQ(log.errors(), test::Sites({logsite::LanguageLoader::kActivateFailed}));
  EXPECT_NE(ErrorText(log).find("code -5: the pack is no readable zip archive"), std::string::npos)
      << ErrorText(log);
  EXPECT_EQ(Tree(work()),
            (std::vector<std::string>{"VESTRA_Field_de-DE.lng", "help", "help/index.html"}));
  EXPECT_EQ(CurrentLanguagePackSize(), goodSize);
  EXPECT_EQ(Siblings(), std::vector<std::string>{});

  // Every later start still has its texts.
  log.clear();
  ClearLanguage();
  // A fresh loader, as at the next start, loads the kept copy with no error and no fallback.
  const LanguageInUse inUse = LanguageLoader().LoadCurrentLanguage(host.callback());
  EXPECT_EQ(inUse.fallback, "");
  EXPECT_EQ(Translate("Linework"), u"Linienzug");
  EXPECT_EQ(log.errors(), test::Sites({}));
}

// A stored language that cannot be used leaves the built-in English texts, with one line that
// says why; the stored choice stays for when its pack comes back.
TEST_F(LanguageLoaderTest, ABrokenLanguageStateFallsBackToEnglish) {
  struct Case {
    const char* what;
    std::function<void()> breakIt;
    const char* cause;
  };
  // Each case breaks a German state in one way and names the code its fallback text must contain.
  const Case cases[] = {
      {"lng names a file that is nowhere",
       [] { SetCurrentLanguageFile(u"VESTRA_Field_fr-FR.lng"); }, "(code -3"},
      {"lng.ini in UTF-16 of an odd length, naming nothing there",
       [this] {
         // FF FE is followed by 13 bytes; the odd last byte is dropped, leaving de.lng, which is
         // in no folder. This installer text also overrides the stored German.
         WriteInstallerLanguage(
             std::string("\xFF\xFE"
                         "d\0e\0.\0l\0n\0g\0\r",
                         15));
       },
       "(code -3"},
      {"the pack and its copy both gone",
       [this] {
         fs::remove(packs() + "/VESTRA_Field_de-DE.zip");
         fs::remove_all(work());
       },
       "(code -3"},
      {"a file in the work folder's place",
       [this] {
         fs::remove_all(work());
         WriteFile(work(), "not a folder");
       },
       "(code -7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts clean: no installer file, no work folder, and the German pack present and
    // chosen.
    fs::remove(program_ + "/lng.ini");
    fs::remove_all(work());
    MakePack("de-DE", kGerman);
    LanguageLoader loader;
    Host host;
    ASSERT_TRUE(loader.SelectLanguage(u"German (Deutsch)", host.callback()));
    c.breakIt();
    // Read after the break, since the installer case changes what is stored.
    const KorString stored = CurrentLanguageFile();

    LogCapture log;
    host.calls.clear();
    const LanguageInUse inUse = LanguageLoader().LoadCurrentLanguage(host.callback());
    EXPECT_EQ(inUse.file, u"");
    EXPECT_NE(inUse.fallback.find(c.cause), std::string::npos) << inUse.fallback;
    // The host is only told to clear the texts, never to load a file.
    EXPECT_EQ(host.calls, std::vector<std::string>{""});
    EXPECT_EQ(Translate("Linework"), u"Linework");
    EXPECT_EQ(log.errors(), test::Sites({logsite::LanguageLoader::kCurrentFallback}));
    // The stored choice is kept, so the language can come back once its pack does.
    EXPECT_EQ(CurrentLanguageFile(), stored);
    fs::remove_all(work());
  }
}

// What a switch killed part way can leave: the next switch succeeds, cleans up and stores.
TEST_F(LanguageLoaderTest, TheSwitchAfterAnInterruptedOneSucceeds) {
  MakePack("de-DE", kGerman);
  MakePack("es-ES", kSpanish);
  const std::string dead = std::to_string(test::DeadPid());
  const std::string hidden = HiddenFieldFolder().ToUtf8();
  struct Case {
    const char* what;
    std::function<void()> leave;
  };
  // Each case leaves what an ended process could: a temporary inside the work folder, the wrong
  // language's file there, a half unpacked folder beside it, or the work folder moved to a sibling
  // name.
  const Case cases[] = {
      {"only an unpacking leftover in the work folder",
       [&] {
         fs::remove_all(work());
         WriteFile(work() + "/.unzip-" + dead + "-0", "half");
       }},
      {"the other language's file where Spanish is stored",
       [&] {
         fs::remove_all(work());
         WriteFile(work() + "/VESTRA_Field_de-DE.lng", kGerman);
       }},
      {"a half unpacked folder beside the work folder",
       [&] { WriteFile(hidden + "/lng.unpack-" + dead + "-3/VESTRA_Field_es-ES.lng", "[te"); }},
      {"the work folder gone, the one it replaced beside it",
       [&] { fs::rename(work(), hidden + "/lng.unpack-" + dead + "-1"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Host host;
    ASSERT_TRUE(LanguageLoader().SelectLanguage(u"Spanish (Español)", host.callback()));
    c.leave();
    LogCapture log;
    // A new loader, as a restarted program would use, chooses the same language that is stored.
    LanguageLoader next;
    EXPECT_TRUE(next.SelectLanguage(u"Spanish (Español)", host.callback()));
    EXPECT_EQ(log.errors(), test::Sites({}));
    EXPECT_EQ(Translate("Linework"), u"Polilínea");
    // Only the Spanish file remains, so in the second case the German file was replaced even
    // though Spanish was already the stored language.
    EXPECT_EQ(Tree(work()), std::vector<std::string>{"VESTRA_Field_es-ES.lng"});
    EXPECT_EQ(Siblings(), std::vector<std::string>{});
  }
}

// A symbolic link in place of the work folder, into a folder of the user's files named like what
// a switch deletes: every operation on the work folder removes the link itself (logged), never
// what it names.
TEST_F(LanguageLoaderTest, NothingIsDeletedThroughALinkInPlaceOfTheWorkFolder) {
  MakePack("de-DE", kGerman);
  MakePack("es-ES", kSpanish);
  const std::string dead = std::to_string(test::DeadPid());
  // The user's folder holds names a switch would delete: a language file and a temporary carrying
  // an ended process's id.
  const std::string user = root_ / "data";
  WriteFile(user + "/job1.job", "job");
  WriteFile(user + "/VESTRA_Field_de-DE.lng", "the user's own");
  WriteFile(user + "/.unzip-" + dead + "-1", "named like a leftover");
  WriteFile(user + "/sub/deep.job", "job");
  // A snapshot to compare against after each operation.
  const auto before = test::FolderContents(user);
  struct Case {
    const char* what;
    std::function<bool(LanguageLoader&, Host&)> operation;
  };
  const Case cases[] = {
      {"choosing German",
       [](LanguageLoader& l, Host& h) {
         return l.SelectLanguage(u"German (Deutsch)", h.callback());
       }},
      {"leaving German for Spanish",
       [](LanguageLoader& l, Host& h) {
         SetCurrentLanguageFile(u"VESTRA_Field_de-DE.lng");
         return l.SelectLanguage(u"Spanish (Español)", h.callback());
       }},
      {"going back to English",
       [](LanguageLoader& l, Host& h) {
         SetCurrentLanguageFile(u"VESTRA_Field_de-DE.lng");
         return l.SelectLanguage(u"English (English)", h.callback());
       }},
      {"clearing the work folder",
       [](LanguageLoader& l, Host&) { return l.ClearLanguageWorkFolder(); }},
      {"preparing the current language at start",
       [](LanguageLoader& l, Host&) {
         SetCurrentLanguageFile(u"VESTRA_Field_es-ES.lng");
         return static_cast<bool>(l.PrepareCurrentLanguage());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from English, with a fresh link in place of the work folder.
    SetCurrentLanguageFile(u"");
    fs::create_directories(settings_ + "/vsf_field");
    fs::create_directory_symlink(user, work());
    LogCapture log;
    LanguageLoader loader;
    Host host;
    // Every operation still reports success. The link is removed and logged as one error.
    EXPECT_TRUE(c.operation(loader, host));
    EXPECT_EQ(test::FolderContents(user), before);
    EXPECT_FALSE(fs::is_symlink(work()));
    EXPECT_EQ(log.errors(), test::Sites({logsite::LanguageLoader::kWorkFolderLink}));
    EXPECT_EQ(Siblings(), std::vector<std::string>{});
    fs::remove_all(work());
  }
}

// A file in the work folder's place is no folder of ours: the switch fails, naming it, and the
// file stays.
TEST_F(LanguageLoaderTest, AFileInPlaceOfTheWorkFolderFailsTheSwitch) {
  MakePack("de-DE", kGerman);
  // A plain file is written at the work folder's path before any switch.
  WriteFile(work(), "someone's file");
  LogCapture log;
  LanguageLoader loader;
  Host host;
  EXPECT_FALSE(loader.SelectLanguage(u"German (Deutsch)", host.callback()));
  EXPECT_EQ(loader.LastPrepareCode(), kPrepareWorkFolderUnusable);
  EXPECT_EQ(log.errors(), test::Sites({logsite::LanguageLoader::kActivateFailed}));
  EXPECT_EQ(ReadFile(work()), "someone's file");
  // Nothing was ever stored, so the key is still absent.
  EXPECT_EQ(StoredLng(), u"(absent)");
  // Clearing refuses as well, so the file is not deleted.
  EXPECT_FALSE(loader.ClearLanguageWorkFolder());
  EXPECT_EQ(ReadFile(work()), "someone's file");
}

}  // namespace
}  // namespace kor
