/*
 * Tests the job file helpers. They map file kinds, given as bit values, to extensions and back,
 * and read backup names of the form title!a-b-c!.ext.bak. They also place backups folders, limit
 * job path lengths and translate the message for that limit. The cases show combined values such
 * as 12, which is 8 plus 4 and maps to ".vjf.bak", and 10, which is 8 plus 2 and maps to
 * ".qhj.bak".
 */
#include "vfutils/folders/JobFiles.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "korutils/Translate.h"

namespace kor {
namespace {

// The extension is compared in lower case, so ".QHJ" and ".VJF.BAK" are recognised. ".bak" alone
// or after an unknown inner extension gives 0, as do a trailing dot and a missing extension. Only
// full extensions match: ".vjfzip" is a kind, but ".zip" is not.
TEST(JobFiles, KindOfPathReadsTheExtensionInLowerCase) {
  struct Case {
    const char16_t* path;
    JobFileKind kind;
  };
  const Case cases[] = {
      {u"C:/Jobs/Site7.QHJ", 2},
      {u"/data/Jobs/Site7.vjf", 4},
      {u"Site7.qhj.bak", 10},
      {u"Site7!1-2-3!.VJF.BAK", 12},
      {u"a.bak", 0},
      {u".bak", 0},
      {u"a.b.bak", 0},
      {u"/data/x.vjfzip", 16},
      {u"archive.zip", 0},
      {u"Styles.qhstyles", 1},
      {u"model.WX3", 32},
      {u"exchange.vxl", 64},
      {u"exchange.vxlzip", 128},
      {u"noextension", 0},
      {u"trailingdot.", 0},
      {u"", 0},
      {u"C:\\Jobs.vjf\\file", 0},  // separators do not stop the search for the dot
      {u"/Aufträge/Straße 7.vjf", 4},
      {u"site.vjf.ba\u212A", 12},  // the Kelvin sign lower-cases to "k"
      {u"site.\u0130vjf", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(KorString(c.path).ToUtf8());
    EXPECT_EQ(KindOfPath(c.path), c.kind);
  }
}

// ExtensionOf gives an extension for named kinds and some combinations; for example 24 gives
// ".bak", 20 gives ".zip" and 3 gives nothing. StrictExtensionOf is non-empty only for 2, 4, 32,
// 64 and 128, so 10 gives "" although ExtensionOf(10) is ".qhj.bak".
TEST(JobFiles, ExtensionsOfKindsAndFlagCombinations) {
  struct Case {
    JobFileKind kind;
    const char16_t* extension;
    const char16_t* strict;
  };
  const Case cases[] = {
      {1, u".qhstyles", u""}, {2, u".qhj", u".qhj"},  {4, u".vjf", u".vjf"},
      {10, u".qhj.bak", u""}, {12, u".vjf.bak", u""}, {16, u".vjfzip", u""},
      {32, u".wx3", u".wx3"}, {64, u".vxl", u".vxl"}, {128, u".vxlzip", u".vxlzip"},
      {24, u".bak", u""},     {20, u".zip", u""},     {3, u"", u""},
      {0, u"", u""},          {8, u".bak", u""},      {0xFFFFFFFFu, u".bak", u""},
      {48, u".zip", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(ExtensionOf(c.kind), c.extension);
    EXPECT_EQ(StrictExtensionOf(c.kind), c.strict);
  }
  // Every named kind is recognised again from its own extension.
  for (JobFileKind kind : {1u, 2u, 4u, 10u, 12u, 16u, 32u, 64u, 128u}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(KindOfPath(u"/j/x" + ExtensionOf(kind)), kind);
  }
  // BackupExtensionOf builds the ".bak" form of job kinds. For kind 1 it gives plain ".bak".
  EXPECT_EQ(BackupExtensionOf(4), u".vjf.bak");
  EXPECT_EQ(BackupExtensionOf(2), u".qhj.bak");
  EXPECT_EQ(BackupExtensionOf(1), u".bak");
  EXPECT_EQ(PlainExtensionOf(10), u"qhj");
  EXPECT_EQ(PlainExtensionOf(12), u"vjf");
  // PlainExtensionOf uses other rules than ExtensionOf: 24 gives "vjfzip" here but ".bak" from
  // ExtensionOf.
  EXPECT_EQ(PlainExtensionOf(24), u"vjfzip");
  EXPECT_EQ(PlainExtensionOf(0), u"");
  EXPECT_EQ(ZippedJobExtension(), u".vjfzip");
  EXPECT_EQ(DefaultStylesFileName(), u"Styles.qhstyles");
}

// Only the plain job kinds count as job files, in any letter case. Backup and zipped job files do
// not.
TEST(JobFiles, JobAndStylesFilesByKind) {
  EXPECT_TRUE(IsJobFile(u"a.qhj"));
  EXPECT_TRUE(IsJobFile(u"a.VJF"));
  EXPECT_FALSE(IsJobFile(u"a.vjf.bak"));
  EXPECT_FALSE(IsJobFile(u"a.vjfzip"));
  EXPECT_TRUE(IsStylesFile(u"a.QHStyles"));
  EXPECT_FALSE(IsStylesFile(u"a.qhj"));
}

// The folder part is removed at either separator, and surrounding blanks are trimmed. The !a-b-c!
// mark is cut out wherever it sits in the title. The numbers are read as "%d" reads them, so a
// sign or a leading blank is accepted and an overflow saturates positive. A zero, a missing or
// broken mark, an empty title, an upper-case extension or a missing ".bak" fails.
TEST(JobFiles, ParseBackupNameRecoversTheJobFileName) {
  struct Case {
    const char16_t* name;
    const char16_t* job;  // null: not a backup name
  };
  const Case cases[] = {
      {u"C:/Jobs/Site7/Backups/Site7!7-4-2022!.vjf.bak", u"Site7.vjf"},
      {u"C:\\Jobs\\Site7\\Backups\\Site7!1-1-1!.qhj.bak", u"Site7.qhj"},
      {u"  Site7!7-4-2022!.vjf.bak \t", u"Site7.vjf"},
      {u"S!1-2-3!ite7.vjf.bak", u"Site7.vjf"},
      {u"/Aufträge/Straße 7!12-31-1999!.vjf.bak", u"Straße 7.vjf"},
      {u"Site7!99999999999-4-2022!.vjf.bak", u"Site7.vjf"},  // saturates, still positive
      {u"Site7!+7- 4-2022!.vjf.bak", u"Site7.vjf"},          // as "%d" reads them
      {u"Site7!0-4-2022!.vjf.bak", nullptr},
      {u"Site7!7--4-2022!.vjf.bak", nullptr},
      {u"!7-4-2022!.vjf.bak", nullptr},
      {u"/Jobs/!7-4-2022!.vjf.bak", nullptr},
      {u"Site7!7-4-2022!.VJF.BAK", nullptr},
      {u"Site7!7-4-2022!.vjf", nullptr},
      {u"Site7.vjf.bak", nullptr},
      {u"Site7!7-4!.vjf.bak", nullptr},
      {u"Site7!7-4-2022.vjf.bak", nullptr},
      {u"Site7!x-4-2022!.vjf.bak", nullptr},
      {u"Site7.vjf!1-2-3!.bak", nullptr},
      {u"a.vjf.bak/Site7!1-2-3!.VJF.BAK", nullptr},  // the extension only in a folder's name
      {u"   ", nullptr},
      {u"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(KorString(c.name).ToUtf8());
    // The sentinel shows that a failed parse leaves the output unchanged. A null output pointer is
    // accepted, and a null name gives false.
    KorString job = u"untouched";
    EXPECT_EQ(ParseBackupName(c.name, &job), c.job != nullptr);
    EXPECT_EQ(job, c.job ? c.job : u"untouched");
    EXPECT_EQ(ParseBackupName(c.name, nullptr), c.job != nullptr);
  }
  EXPECT_FALSE(ParseBackupName(nullptr, nullptr));
}

// Blanks after a name are read alike by both: a backup's name is a backup kind's path too.
TEST(JobFiles, KindAndBackupReadingAgreeOnTrailingBlanks) {
  struct Case {
    const char16_t* name;
    JobFileKind kind;
    bool backup;
  };
  const Case cases[] = {
      {u"Site7!7-4-2022!.vjf.bak\t ", 12, true},
      {u"Site7!7-4-2022!.qhj.bak \r\n", 10, true},
      {u"Site7.vjf.bak\t", 12, false},  // a backup kind without a mark
      {u"Site7.vjf \t", 4, false},
      {u"Site7!7-4-2022!.vjf.bak x", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(KorString(c.name).ToUtf8());
    EXPECT_EQ(KindOfPath(c.name), c.kind);
    EXPECT_EQ(ParseBackupName(c.name, nullptr), c.backup);
  }
}

// The backups folder is the job's folder plus "/" plus the title without its extension and with
// surrounding blanks trimmed, then "/Backups". A backslash folder keeps its separators, and a bare
// name gives a relative path.
TEST(JobFiles, BackupsFolderLiesBesideTheJobUnderItsTitle) {
  struct Case {
    const char16_t* job;
    const char16_t* backups;
  };
  const Case cases[] = {
      {u"C:/Jobs/Site7.vjf", u"C:/Jobs/Site7/Backups"},
      {u"C:\\Jobs\\Site7.vjf", u"C:\\Jobs/Site7/Backups"},
      {u"/data/Aufträge/ Straße 7 .vjf", u"/data/Aufträge/Straße 7/Backups"},
      {u"/Site7.vjf", u"/Site7/Backups"},
      {u"Site7.vjf", u"Site7/Backups"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(KorString(c.job).ToUtf8());
    EXPECT_EQ(BackupsFolderOf(c.job), c.backups);
  }
}

// The paths are built at 200 UTF-16 code units. As the comments below trace, the check adds the
// title's units and 33 more, and 260 or more is too long.
TEST(JobFiles, JobPathLimitCountsUtf16CodeUnits) {
  // folder + "/" + title + ".vjf" = 200 code units; the limit is reached at 260.
  auto path = [](std::size_t titleUnits, const std::u16string& letter) {
    std::u16string title;
    while (title.size() < titleUnits)
      title += letter;
    // The folder takes up what the title leaves, so the whole path stays at 200 units for any
    // title length.
    const std::size_t folderUnits = 200 - 1 - title.size() - 4;
    return KorString(std::u16string(folderUnits, u'd') + u"/" + title + u".vjf");
  };
  ASSERT_EQ(path(26, u"a").length(), 200u);
  EXPECT_FALSE(IsJobPathTooLong(path(26, u"a")));  // 200 + 26 + 33 = 259
  EXPECT_TRUE(IsJobPathTooLong(path(27, u"a")));   // 260
  // A letter outside the basic plane is two code units: 13 of them make a 26-unit title.
  EXPECT_FALSE(IsJobPathTooLong(path(26, u"\U0001D49C")));
  // "é" is one UTF-16 unit, so 27 of them reach 260. The count is in units, not UTF-8 bytes.
  EXPECT_TRUE(IsJobPathTooLong(path(27, u"é")));
}

// Without a language file the message is the English text. After a [texts] entry for that text is
// loaded, the translation is returned. ClearLanguage undoes the process-wide language for later
// tests.
TEST(JobFiles, TooLongMessageIsTranslated) {
  EXPECT_EQ(JobPathTooLongMessage(), u"Job path is too long");
  test::TempFolder folder;
  test::WriteFile(folder / "lng.ini", "[texts]\nJob path is too long=Auftragspfad ist zu lang\n");
  ASSERT_TRUE(LoadLanguageFile(KorString(folder / "lng.ini")));
  EXPECT_EQ(JobPathTooLongMessage(), u"Auftragspfad ist zu lang");
  ClearLanguage();
}

}  // namespace
}  // namespace kor
