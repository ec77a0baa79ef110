/*
 * Tests the folder layer: the root setters, the layout paths built on them, the folders cached per
 * process, and the store of last-used folders in an INI file inside the hidden settings folder.
 * Each test starts from roots set by the fixture and clears the caches with
 * detail::ResetFolderCaches, so the first accessor call in a test acts as in a new process. Calls
 * that cache, such as the hidden folder and the menu refresh, must therefore come after the roots
 * are set. The last-folder tests write with SetLastFolder and read back through GetLastFolder or
 * by parsing the file. They cover defaults, concurrent writers, damaged content and failed writes,
 * which must report false and leave the old file in place.
 */
#include "vfutils/folders/AppFolders.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "Together.h"
#include "korutils/Files.h"
#include "korutils/Folders.h"
#include "korutils/Ini.h"
#include "vfutils/folders/JobFiles.h"
#include "vfutils/folders/LogSites.h"
#include "vfutils/frame/ApplicationIdentity.h"

namespace kor {
namespace {

namespace fs = std::filesystem;

// Roots whose names carry blanks and non-ASCII letters, as real user folders do; the cached
// folders are forgotten around each test as if every test were a new process.
class AppFoldersTest : public test::TempRootsTest {
 protected:
  // The four roots exist on disk before they are handed to the setters. The caches are cleared
  // only after all four setters, so nothing cached at load or by an earlier test still points at
  // old roots. Identity and brand are reset because the jobs folder and the program names depend
  // on them.
  void SetUp() override {
    TempRootsTest::SetUp();
    program_ = root_ / "Program Files";
    settings_ = root_ / "Einstellungen Jörg";
    data_ = root_ / "Données utilisateur";
    geoid_ = root_ / "geoid models";
    for (const auto* p : {&program_, &settings_, &data_, &geoid_})
      fs::create_directories(*p);
    SetProgramFolder(KorString(program_));
    SetUserSettingsFolder(KorString(settings_));
    SetUserDataFolder(KorString(data_));
    SetGeoidFolder(KorString(geoid_));
    // Clearing the caches here, after the setters, makes the first HiddenFieldFolder or MenuFolder
    // call of the test compute its path from these roots.
    detail::ResetFolderCaches();
    SetApplicationIdentity(kProgramField, 0);
    SetMainBrand(true);
    // The map cache folder is fixed at load, so it is read here before any test moves it. TearDown
    // restores its base from this value.
    savedMapCache_ = MapCacheFolder();
  }
  // Undoes every process-wide setting a test may change: the cached folders, the images override
  // (an empty value clears it), the map cache base, the identity and the brand. The base class
  // teardown runs last.
  void TearDown() override {
    detail::ResetFolderCaches();
    SetImagesFolder({});
    // MapCacheFolder is the base plus "/mapcache", so the base is recovered from the folder that
    // was saved in SetUp.
    SetMapCacheBase(FolderOf(savedMapCache_));
    SetApplicationIdentity(kProgramField, 0);
    SetMainBrand(true);
    TempRootsTest::TearDown();
  }

  // Tests use this to build expected paths of the hidden folder under the settings root. LastFile
  // is the INI file that the last-folder functions read and rewrite.
  std::string Hidden() const { return settings_ + "/vsf_field"; }
  std::string LastFile() const { return Hidden() + "/LastSelectedFilePaths.ini"; }

  // MapCacheFolder as it was before the test, kept so TearDown can put the base back.
  KorString savedMapCache_;
};

// Pairs every row of kFolderLayout that is not job-relative with its named accessor and expected
// path, in table order. For each row it checks that the row name, the accessor result and
// LayoutPath all agree. A row added to the table fails the size assertion until a Row is added
// here at the same position.
TEST_F(AppFoldersTest, EveryLayoutAccessorAppendsItsSuffixToItsRoot) {
  struct Row {
    const char* name;
    std::function<KorString()> accessor;
    std::string expected;
  };
  const std::string shipped = program_ + "/kordata";
  const std::string hidden = Hidden();
  // The map cache keeps its load-time base unless moved, so it is placed under settings_ here to
  // give a predictable expected path.
  SetMapCacheBase(KorString(settings_));  // fixed at load; here, under the settings root
  const std::vector<Row> rows = {
      {"AppProgramFolder", AppProgramFolder, program_},
      {"AppUserSettingsFolder", AppUserSettingsFolder, settings_},
      {"AppUserDataFolder", AppUserDataFolder, data_},
      {"AppGeoidFolder", AppGeoidFolder, geoid_},
      {"ShippedDataFolder", ShippedDataFolder, shipped},
      {"HiddenFieldFolder", HiddenFieldFolder, hidden},
      {"MenuFolder", MenuFolder, settings_ + "/Menu/"},
      {"JobsFolder", JobsFolder, data_ + "/Jobs"},
      {"MapCacheFolder", MapCacheFolder, settings_ + "/mapcache"},
      {"ImagesFolder", ImagesFolder, shipped + "/images"},
      {"InstallerLanguageFile", InstallerLanguageFile, program_ + "/lng.ini"},
      {"UserInstallerLanguageFile", UserInstallerLanguageFile, settings_ + "/lng.ini"},
      {"LanguagePacksFolder", LanguagePacksFolder, program_ + "/Lng"},
      {"ShippedGeoFolder", ShippedGeoFolder, program_ + "/geo/"},
      {"DebugModeFile", DebugModeFile, program_ + "/debug_mode.ini"},
      {"DefaultCodeLibraryFile", DefaultCodeLibraryFile, shipped + "/VESTRADefCodeLib.vxl"},
      {"NimbaraRpcFolder", NimbaraRpcFolder, shipped + "/NimbaraRPC"},
      {"DefaultImagesFolder", DefaultImagesFolder, shipped + "/images"},
      {"CustomDevicesFolder", CustomDevicesFolder, shipped + "/CustomDevices"},
      {"NewJobScriptFile", NewJobScriptFile, shipped + "/quarvel-newjob.sql"},
      {"NewStylesScriptFile", NewStylesScriptFile, shipped + "/quarvel-newstyles.sql"},
      {"AntennaTableFile", AntennaTableFile, shipped + "/antennas/antenna_db.xml"},
      {"JapanAntennaTableFile", JapanAntennaTableFile, shipped + "/antennas/antenna_japan.xml"},
      {"SoundsFolder", SoundsFolder, shipped + "/sounds"},
      {"DocsFolder", DocsFolder, shipped + "/docs"},
      {"TectonicPlatesModelFile", TectonicPlatesModelFile, shipped + "/tectonic_plates_model.txt"},
      {"ShippedMenuFolder", ShippedMenuFolder, shipped + "/Menu"},
      {"ProviderInfoFile", ProviderInfoFile, shipped + "/ProviderInfo.xml"},
      {"PredefinedClassesFile", PredefinedClassesFile, shipped + "/PredefinedClasses.xml"},
      {"DefaultMapCacheFolder", DefaultMapCacheFolder, settings_ + "/mapcache"},
      {"FileSettingsFolder", FileSettingsFolder, settings_ + "/FileSettings"},
      {"ImportExportSettingsFile", ImportExportSettingsFile,
       settings_ + "/FileSettings/IESettings.ini"},
      {"UserGeoFolder", UserGeoFolder, settings_ + "/geo/"},
      {"UserGeoSettingsFile", UserGeoSettingsFile, settings_ + "/geo/_apl2_.ini"},
      {"PeripheryFolder", PeripheryFolder, settings_ + "/Periphery"},
      {"ReceiversFolder", ReceiversFolder, settings_ + "/Receivers"},
      {"ServersFolder", ServersFolder, settings_ + "/Servers"},
      {"LaserDataFolder", LaserDataFolder, settings_ + "/Periphery"},
      {"DumpsFolder", DumpsFolder, settings_ + "/SupportInfo/Dumps"},
      {"DumpsIndexFile", DumpsIndexFile, settings_ + "/SupportInfo/Dumps/dumps.ini"},
      {"NewsFeedFile", NewsFeedFile, settings_ + "/VestraNews/VestraRSS.xml"},
      {"NimbaraRpcLogFile", NimbaraRpcLogFile, settings_ + "/NimbaraRPC/rpcLog.txt"},
      {"DefaultStylesFile", DefaultStylesFile, settings_ + "/Styles.qhstyles"},
      {"FieldSettingsFile", FieldSettingsFile, hidden + "/VESTRA_Field.ini"},
      {"ImageSettingsFile", ImageSettingsFile, hidden + "/ImageSettings.ini"},
      {"StakeoutSettingsFile", StakeoutSettingsFile, hidden + "/StakeoutSettings.xml"},
      {"LastSelectedFilePathsFile", LastSelectedFilePathsFile,
       hidden + "/LastSelectedFilePaths.ini"},
      {"RecentJobsFile", RecentJobsFile, hidden + "/lastjobs.ini"},
      {"RecentBimsFile", RecentBimsFile, hidden + "/lastBIMs"},
      {"RecentBackgroundImagesFile", RecentBackgroundImagesFile, hidden + "/lastBkgndImages"},
      {"RecentGeoidsFile", RecentGeoidsFile, hidden + "/lastgeoids"},
      {"Rv5000Folder", Rv5000Folder, hidden + "/IEFiles/RV5000"},
      {"DefaultJobFile", DefaultJobFile, data_ + "/Jobs/Default.vjf"},
      {"RawDataFolder", RawDataFolder, data_ + "/RawData"},
      {"ReportsFolder", ReportsFolder, data_ + "/Reports"},
      {"UserImagesFolder", UserImagesFolder, data_ + "/Images"},
      {"DtmFolder", DtmFolder, data_ + "/DTM"},
      {"CameraFolder", CameraFolder, data_ + "/Camera"},
      {"ImportExportFolder", ImportExportFolder, data_ + "/IEFiles"},
      {"QuillonFolder", QuillonFolder, data_ + "/Quillon"},
      {"Quillon3dmcFolder", Quillon3dmcFolder, data_ + "/Quillon/3DMC"},
      {"QuillonExportFolder", QuillonExportFolder, data_ + "/Quillon/Export"},
      {"QuillonInboxFolder", QuillonInboxFolder, data_ + "/Quillon/Inbox"},
      {"UserGeoidsFolder", UserGeoidsFolder, data_ + "/Geoids"},
      {"BackgroundImagesFolder", BackgroundImagesFolder, data_ + "/lastBkgndImages"},
  };
  // Every row of the layout table is listed here once, in the table's order, and the table's
  // path is the accessor's.
  std::vector<const LayoutEntry*> table;
  // Job-relative rows need a job folder to resolve.
  // JobSubfolderFamilyAppendsOneSuffixToTheGivenFolder covers them, so they are left out of the
  // comparison.
  for (const LayoutEntry& entry : kFolderLayout) {
    if (!entry.JobRelative()) table.push_back(&entry);
  }
  // ASSERT rather than EXPECT, so a length mismatch stops the test before table[i] is read past
  // its end.
  ASSERT_EQ(table.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(table[i]->name, row.name);
    EXPECT_EQ(row.accessor().ToUtf8(), row.expected);
    EXPECT_EQ(LayoutPath(table[i]->id).ToUtf8(), row.expected);
  }
}

// Points every root at a path that does not exist yet. It then asks LayoutPath for every row,
// passing a job folder for the job-relative ones, and checks that a row's path is a directory
// exactly when the row is marked kCreated. File rows and rows not marked created must leave
// nothing behind at their own path.
TEST_F(AppFoldersTest, OnlyTheRowsMarkedCreatedMakeTheirFolders) {
  // Roots that do not exist yet: whatever exists afterwards was made by an accessor.
  const std::string fresh = root_ / "fresh";
  // The map cache base moves under fresh as well; otherwise its row would resolve to the load-time
  // folder outside this test's roots.
  SetMapCacheBase(KorString(fresh + "/settings"));
  SetProgramFolder(KorString(fresh + "/program"));
  SetUserSettingsFolder(KorString(fresh + "/settings"));
  SetUserDataFolder(KorString(fresh + "/data"));
  SetGeoidFolder(KorString(fresh + "/geoid"));
  // Every row is asked once before any check, so each check sees the combined effect of all
  // accessors, as in a program that has used them all.
  for (const LayoutEntry& entry : kFolderLayout)
    LayoutPath(entry.id, KorString(fresh + "/job"));
  for (const LayoutEntry& entry : kFolderLayout) {
    // A root can exist anyway as the parent of a created row, so its directory state says nothing
    // about its own marking.
    if (entry.suffix.empty()) continue;  // a root itself
    SCOPED_TRACE(std::string(entry.name));
    const std::string path = LayoutPath(entry.id, KorString(fresh + "/job")).ToUtf8();
    EXPECT_EQ(fs::is_directory(path), entry.creation == LayoutCreation::kCreated);
  }
}

// Roots given with backslashes keep them, and only the appended suffix uses '/'. For example,
// "C:\\Program Files\\Vestra" plus "/debug_mode.ini" gives the mixed path expected below.
TEST_F(AppFoldersTest, SuffixesUseSlashWhateverSeparatorsTheRootUses) {
  SetProgramFolder(u"C:\\Program Files\\Vestra");
  SetUserDataFolder(u"D:\\Users\\ann");
  EXPECT_EQ(DebugModeFile(), u"C:\\Program Files\\Vestra/debug_mode.ini");
  EXPECT_EQ(AntennaTableFile(), u"C:\\Program Files\\Vestra/kordata/antennas/antenna_db.xml");
  EXPECT_EQ(QuillonInboxFolder(), u"D:\\Users\\ann/Quillon/Inbox");
}

// The hidden folder is computed and created at the first call of the process. Later changes of the
// settings root change neither the returned path nor the paths of files built on it.
TEST_F(AppFoldersTest, HiddenFieldFolderIsCreatedOnceAndKeptForTheProcess) {
  const KorString first = HiddenFieldFolder();
  EXPECT_EQ(first.ToUtf8(), Hidden());
  EXPECT_TRUE(fs::is_directory(Hidden()));

  // Moving the root later does not move the folder: it is computed at the first call only.
  test::TempFolder elsewhere;
  SetUserSettingsFolder(elsewhere.kpath());
  EXPECT_EQ(HiddenFieldFolder(), first);
  // FieldSettingsFile builds on the cached hidden folder, not on the current settings root.
  EXPECT_EQ(FieldSettingsFile(), first + u"/VESTRA_Field.ini");
  // Nothing is created under the new root, so the cached path is not merely reused; the folder is
  // not made again either.
  EXPECT_FALSE(fs::exists(elsewhere / "vsf_field"));
}

// Both levels of "not yet/there" are missing, so the folder is created together with every missing
// parent.
TEST_F(AppFoldersTest, HiddenFieldFolderCreatesAMissingSettingsRoot) {
  const std::string deep = root_ / "not yet/there";
  SetUserSettingsFolder(KorString(deep));
  EXPECT_EQ(HiddenFieldFolder().ToUtf8(), deep + "/vsf_field");
  EXPECT_TRUE(fs::is_directory(deep + "/vsf_field"));
}

// On the first MenuFolder call, the shipped menu folder under program/kordata is refreshed into
// the user's menu folder. Only regular files ending in ".xml" are copied, and they overwrite user
// files of the same name. The user's own menus stay, while other files and a directory named like
// a menu are not copied.
TEST_F(AppFoldersTest, FirstMenuRequestRefreshesShippedMenusAndKeepsTheUsersOwn) {
  const std::string shipped = program_ + "/kordata/Menu";
  const std::string user = settings_ + "/Menu";
  test::WriteFile(shipped + "/main.xml", "<menu version=\"2\"/>");
  test::WriteFile(shipped + "/Survey Ä.xml", "<menu name=\"survey\"/>");
  test::WriteFile(shipped + "/readme.txt", "not a menu");
  // A shipped file whose name the test marks undecodable must not stop the other menus from being
  // copied.
  test::WriteFile(shipped + "/bad\xff\xfe.xml", "undecodable name");
  fs::create_directories(shipped + "/folder.xml");
  test::WriteFile(user + "/main.xml", "<menu version=\"1\"/>");
  test::WriteFile(user + "/mine.xml", "<menu name=\"mine\"/>");

  // MenuFolder is returned with a trailing slash, unlike most folder accessors.
  EXPECT_EQ(MenuFolder().ToUtf8(), user + "/");
  EXPECT_EQ(test::ReadFile(user + "/main.xml"), "<menu version=\"2\"/>");
  EXPECT_EQ(test::ReadFile(user + "/Survey Ä.xml"), "<menu name=\"survey\"/>");
  EXPECT_EQ(test::ReadFile(user + "/mine.xml"), "<menu name=\"mine\"/>");
  EXPECT_FALSE(fs::exists(user + "/readme.txt"));
  EXPECT_FALSE(fs::exists(user + "/folder.xml"));

  // Later requests of the same process copy nothing; the next process refreshes again.
  test::WriteFile(shipped + "/main.xml", "<menu version=\"3\"/>");
  // The refresh is done once per process: a newer shipped main.xml is not copied again until the
  // caches are cleared.
  EXPECT_EQ(MenuFolder().ToUtf8(), user + "/");
  EXPECT_EQ(test::ReadFile(user + "/main.xml"), "<menu version=\"2\"/>");
  // Clearing the caches stands for a new process, so the next MenuFolder call copies version 3
  // over version 2.
  detail::ResetFolderCaches();
  MenuFolder();
  EXPECT_EQ(test::ReadFile(user + "/main.xml"), "<menu version=\"3\"/>");
}

// Even when the shipped menu folder is missing, the user's menu folder is created by the first
// request.
TEST_F(AppFoldersTest, MenuFolderWithoutShippedMenusIsStillCreated) {
  EXPECT_EQ(MenuFolder().ToUtf8(), settings_ + "/Menu/");
  EXPECT_TRUE(fs::is_directory(settings_ + "/Menu"));
}

// The jobs folder, the default job file, the job default of GetLastFolder and the three names all
// depend on the application kind and the brand flag. In the listed cases, only kProgramField
// without the main brand uses "/Projects". The installer and layout kinds change the display name,
// and only the layout kind changes the shortcut name. The value 5 gives the same results as
// kProgramField with the main brand.
TEST_F(AppFoldersTest, JobsFolderAndProgramNamesFollowTheIdentity) {
  struct Case {
    std::uint32_t kind;
    bool mainBrand;
    const char* jobs;
    const char16_t* display;
    const char16_t* shortcut;
  };
  const Case cases[] = {
      {kProgramField, true, "/Jobs", u"VESTRA Field", u"VESTRA Field.lnk"},
      {kProgramField, false, "/Projects", u"Corvan Field", u"VESTRA Field.lnk"},
      {kProgramLayout, false, "/Jobs", u"VESTRA Field Layout", u"VESTRA Field Layout.lnk"},
      {kProgramInstaller, true, "/Jobs", u"VESTRA Installer", u"VESTRA Field.lnk"},
      {kProgramFurther, false, "/Jobs", u"VESTRA Field", u"VESTRA Field.lnk"},
      {5, false, "/Jobs", u"VESTRA Field", u"VESTRA Field.lnk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " main " << c.mainBrand);
    // The caches are not cleared between cases, so these accessors must read identity and brand on
    // every call rather than cache them.
    SetApplicationIdentity(c.kind, 0);
    SetMainBrand(c.mainBrand);
    EXPECT_EQ(JobsFolder().ToUtf8(), data_ + c.jobs);
    EXPECT_EQ(DefaultJobFile().ToUtf8(), data_ + c.jobs + "/Default.vjf");
    // Nothing is stored for kJob, so its default follows the same jobs folder name.
    EXPECT_EQ(GetLastFolder(LastFolderKey::kJob).ToUtf8(), data_ + c.jobs);
    EXPECT_EQ(ProgramDisplayName(), c.display);
    EXPECT_EQ(ApplicationDisplayName(), c.display);
    EXPECT_EQ(ShortcutFileName(), c.shortcut);
  }
}

TEST_F(AppFoldersTest, MapCacheFolderIsFixedAtLoadUntilACallerMovesIt) {
  // The fixture moved the settings root after load; the map cache stays where it was.
  EXPECT_NE(MapCacheFolder().ToUtf8(), settings_ + "/mapcache");
  EXPECT_EQ(MapCacheFolder(), savedMapCache_);
  // The base given here gets "/mapcache" appended, so "/media/sd card" yields "/media/sd
  // card/mapcache".
  SetMapCacheBase(u"/media/sd card");
  EXPECT_EQ(MapCacheFolder(), u"/media/sd card/mapcache");
}

// The override is returned exactly as given, without the "/images" suffix. An empty value brings
// back the shipped folder under program/kordata.
TEST_F(AppFoldersTest, ImagesOverrideReplacesTheShippedFolderUntilCleared) {
  SetImagesFolder(u"/media/card/Bilder");
  EXPECT_EQ(ImagesFolder(), u"/media/card/Bilder");
  SetImagesFolder({});
  EXPECT_EQ(ImagesFolder().ToUtf8(), program_ + "/kordata/images");
}

// The rows follow the order of kAllJobSubfolderKinds, which must also match kJobSubfolderRows
// index for index. Four routes must give the same job + suffix: the named accessor, JobSubfolder,
// JobSubfolderSuffix, and LayoutPath with the job folder. JobHistoryFile is a file in the same
// family.
TEST_F(AppFoldersTest, JobSubfolderFamilyAppendsOneSuffixToTheGivenFolder) {
  struct Row {
    KorString (*accessor)(const KorString&);
    JobSubfolderKind kind;
    const char16_t* suffix;
  };
  const Row rows[] = {
      {JobBackupsSubfolder, JobSubfolderKind::kBackups, u"/Backups"},
      {JobDtmSubfolder, JobSubfolderKind::kDtm, u"/DTM"},
      {JobFieldScanSubfolder, JobSubfolderKind::kFieldScan, u"/FIELD_SCAN"},
      {JobGeoSubfolder, JobSubfolderKind::kGeo, u"/geo"},
      {JobHistoryFile, JobSubfolderKind::kJobHistory, u"/jobhistory.xml"},
      {JobNotesSubfolder, JobSubfolderKind::kNotes, u"/Notes"},
      {JobPhotoImagesSubfolder, JobSubfolderKind::kPhotoImages, u"/PHOTO_IMAGES"},
      {JobResultsSubfolder, JobSubfolderKind::kResults, u"/Results"},
      {JobVectorBackgroundsSubfolder, JobSubfolderKind::kVectorBackgrounds, u"/VectorBackgrounds"},
      {Job3dModelsSubfolder, JobSubfolderKind::k3dModels, u"/3dModels"},
  };
  const KorString job = u"/data/Jobs/Straße 7";
  // This guards the indexing of kAllJobSubfolderKinds and kJobSubfolderRows below, and it forces a
  // new kind to be added to the table.
  ASSERT_EQ(std::size(rows), std::size(kAllJobSubfolderKinds));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(KorString(row.suffix).ToUtf8());
    EXPECT_EQ(row.accessor(job), job + row.suffix);
    EXPECT_EQ(kAllJobSubfolderKinds[i], row.kind);
    EXPECT_EQ(JobSubfolder(job, row.kind), job + row.suffix);
    EXPECT_EQ(JobSubfolderSuffix(row.kind), row.suffix);
    EXPECT_EQ(LayoutPath(kJobSubfolderRows[i], job), job + row.suffix);
    // These are the rows that EveryLayoutAccessorAppendsItsSuffixToItsRoot leaves out.
    EXPECT_TRUE(LayoutRow(kJobSubfolderRows[i]).JobRelative());
  }
}

// With no file stored, each key falls back to its own default. Some defaults are empty, some are
// roots such as data_ and geoid_, and others are layout folders. Asking for defaults creates only
// the import/export folder; the images folder stays absent.
TEST_F(AppFoldersTest, LastFolderKeysHaveTheirDefaultsWhenNothingIsStored) {
  const std::string hidden = Hidden();
  struct Case {
    LastFolderKey key;
    std::string expected;
  };
  const Case cases[] = {
      {LastFolderKey::kBims, ""},
      {LastFolderKey::kBackgroundImages, data_ + "/lastBkgndImages"},
      {LastFolderKey::kCameraData, data_ + "/Camera"},
      {LastFolderKey::kCodeLibrary, program_ + "/kordata"},
      {LastFolderKey::kRv5000, hidden + "/IEFiles/RV5000"},
      {LastFolderKey::kDtm, data_ + "/DTM"},
      {LastFolderKey::kNimbaraDownloadPath, ""},
      {LastFolderKey::kNimbaraUploadPath, ""},
      {LastFolderKey::kGeoid, geoid_},
      {LastFolderKey::kGsb, data_},
      {LastFolderKey::kImage, data_ + "/Images"},
      {LastFolderKey::kImportExportFiles, data_ + "/IEFiles"},
      {LastFolderKey::kJob, data_ + "/Jobs"},
      {LastFolderKey::kQrdImportWizardRecentPath, ""},
      {LastFolderKey::kRawData, data_ + "/RawData"},
      {LastFolderKey::kReceiverRecoveryImagesPath, ""},
      {LastFolderKey::kVivovirov, data_},
  };
  // Comparing with kLastFolderKeyCount makes a new key fail here until its default is listed.
  ASSERT_EQ(std::size(cases), static_cast<std::size_t>(kLastFolderKeyCount));
  for (const Case& c : cases) {
    SCOPED_TRACE(KorString(LastFolderKeyName(c.key)).ToUtf8());
    EXPECT_EQ(GetLastFolder(c.key).ToUtf8(), c.expected);
  }
  // Only the import/export default is created by asking for it.
  EXPECT_TRUE(fs::is_directory(data_ + "/IEFiles"));
  EXPECT_FALSE(fs::exists(data_ + "/Images"));
}

// Given a file path, SetLastFolder stores its folder with a trailing slash. The file is written
// with CRLF line ends under the section LAST_SELECTED_FILE_PATH. Once the stored folder is
// removed, GetLastFolder falls back to the default, although the value stays in the file.
TEST_F(AppFoldersTest, StoredFolderIsReturnedWhileItExists) {
  const std::string pics = data_ + "/Bilder Ä";
  fs::create_directories(pics);
  ASSERT_TRUE(SetLastFolder(LastFolderKey::kImage, KorString(pics + "/a.jpg")));
  EXPECT_EQ(GetLastFolder(LastFolderKey::kImage).ToUtf8(), pics + "/");
  EXPECT_EQ(test::ReadFile(LastFile()), "[LAST_SELECTED_FILE_PATH]\r\nImage=" + pics + "/\r\n");

  fs::remove_all(pics);
  EXPECT_EQ(GetLastFolder(LastFolderKey::kImage).ToUtf8(), data_ + "/Images");
}

// A store rewrites the file but keeps the other keys of its section, such as DTM, and other
// sections, such as [QRD], which GetImportWizardTypeName reads.
TEST_F(AppFoldersTest, SetLastFolderKeepsTheFileAndSectionsItDoesNotOwn) {
  fs::create_directories(data_ + "/dtm");
  fs::create_directories(data_ + "/raw");
  test::WriteFile(LastFile(), "[LAST_SELECTED_FILE_PATH]\r\nDTM=" + data_ +
                                  "/dtm/\r\n"
                                  "[QRD]\r\nQRDImportWizardRecentTypeName=LandXML\r\n");
  ASSERT_TRUE(SetLastFolder(LastFolderKey::kRawData, KorString(data_ + "/raw/obs.raw")));
  EXPECT_EQ(GetLastFolder(LastFolderKey::kDtm).ToUtf8(), data_ + "/dtm/");
  EXPECT_EQ(GetLastFolder(LastFolderKey::kRawData).ToUtf8(), data_ + "/raw/");
  EXPECT_EQ(GetImportWizardTypeName(), u"LandXML");
}

// The programs of one user remember folders in the same file at the same moment.
TEST_F(AppFoldersTest, ProgramsSettingDifferentLastFoldersAtOnceKeepThemAll) {
  constexpr int kPrograms = 8;
  for (int index = 0; index < kPrograms; ++index)
    fs::create_directories(data_ + "/f" + std::to_string(index));
  ASSERT_TRUE(SetImportWizardRecent(KorString(data_ + "/f0/x.xml"), u"LandXML"));
  const auto codes = test::RunTogether(kPrograms, [&](int index) -> std::function<int()> {
    return [this, index] {
      const KorString file(data_ + "/f" + std::to_string(index) + "/a.txt");
      // The stored value is the folder of a.txt, so each key ends up as "f<index>/".
      return SetLastFolder(static_cast<LastFolderKey>(index), file) ? 0 : 1;
    };
  });
  EXPECT_EQ(codes, std::vector<int>(kPrograms, 0));
  for (int index = 0; index < kPrograms; ++index) {
    SCOPED_TRACE(index);
    EXPECT_EQ(GetLastFolder(static_cast<LastFolderKey>(index)).ToUtf8(),
              data_ + "/f" + std::to_string(index) + "/");
  }
  EXPECT_EQ(GetImportWizardTypeName(), u"LandXML");
}

// A FIFO at the file's place would block a plain open until a writer appears. The getter must
// return the default at once, and the setter must fail without putting a regular file in its
// place.
TEST_F(AppFoldersTest, AFifoInPlaceOfTheLastFolderFileIsNeitherWaitedForNorReplaced) {
  fs::create_directories(fs::path(LastFile()).parent_path());
  ASSERT_EQ(::mkfifo(LastFile().c_str(), 0644), 0);
  EXPECT_EQ(GetLastFolder(LastFolderKey::kDtm).ToUtf8(), data_ + "/DTM");
  EXPECT_FALSE(SetLastFolder(LastFolderKey::kDtm, KorString(data_ + "/a.dtm")));
  EXPECT_TRUE(fs::is_fifo(LastFile()));
}

// Stores the folder part of odd paths and checks the raw value in the file, since GetLastFolder
// would replace values whose folder is missing. A backslash counts as a separator, and '/' is
// appended, so "data_\\win\\b.jpg" becomes "data_\\win/". A trailing slash keeps the whole path,
// and "/a.jpg" gives "/". A bare name or an empty path gives "" and still reports success. A
// 5000-character folder is kept whole.
TEST_F(AppFoldersTest, FolderPartOfOddFilePaths) {
  fs::create_directories(data_ + "/win");
  struct Case {
    const char* what;
    std::string filePath;
    std::string stored;  // the value written to the file
  };
  const Case cases[] = {
      {"backslashes", data_ + "\\win\\b.jpg", data_ + "\\win/"},
      {"trailing slash names the folder", data_ + "/win/", data_ + "/win/"},
      {"root", "/a.jpg", "/"},
      {"bare file name", "a.jpg", ""},
      {"very long", "/" + std::string(5000, 'x') + "/a.jpg", "/" + std::string(5000, 'x') + "/"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(SetLastFolder(LastFolderKey::kGsb, KorString(c.filePath)));
    IniDocument document;
    ASSERT_TRUE(ReadIniFile(KorString(LastFile()), document));
    EXPECT_EQ(document[u"LAST_SELECTED_FILE_PATH"][u"Gsb"].ToUtf8(), c.stored);
  }
  // An empty stored value falls back to the default.
  EXPECT_EQ(GetLastFolder(LastFolderKey::kGsb).ToUtf8(), data_);
}

// Trailing separators are removed for this key. The value "Austausch//", from a file written with
// LF line ends, reads back without them. The dedicated getter agrees, and after the folder is
// removed it falls back to data_/IEFiles.
TEST_F(AppFoldersTest, ImportExportFolderNeverEndsInASeparator) {
  const std::string ie = data_ + "/Austausch";
  fs::create_directories(ie);
  test::WriteFile(LastFile(), "[LAST_SELECTED_FILE_PATH]\nImportExportFiles=" + ie + "//\n");
  EXPECT_EQ(GetLastFolder(LastFolderKey::kImportExportFiles).ToUtf8(), ie);
  ASSERT_TRUE(SetLastFolder(LastFolderKey::kImportExportFiles, KorString(ie + "/x.csv")));
  EXPECT_EQ(GetLastImportExportFilesFolder().ToUtf8(), ie);
  fs::remove_all(ie);
  EXPECT_EQ(GetLastImportExportFilesFolder().ToUtf8(), data_ + "/IEFiles");
}

// Every getter and setter pair must reach its own key. All setters run before any getter, and each
// key gets a folder named after LastFolderKeyName, so a setter wired to another key makes some
// getter return the wrong folder. The name round-trips through LastFolderKeyFromName, and unknown
// or empty names give nullopt.
TEST_F(AppFoldersTest, EachKeyHasItsOwnGetterAndSetter) {
  struct Pair {
    LastFolderKey key;
    KorString (*get)();
    bool (*set)(const KorString&);
  };
  const Pair pairs[] = {
      {LastFolderKey::kBims, GetLastBimsFolder, SetLastBimsFolder},
      {LastFolderKey::kBackgroundImages, GetLastBackgroundImagesFolder,
       SetLastBackgroundImagesFolder},
      {LastFolderKey::kCameraData, GetLastCameraDataFolder, SetLastCameraDataFolder},
      {LastFolderKey::kCodeLibrary, GetLastCodeLibraryFolder, SetLastCodeLibraryFolder},
      {LastFolderKey::kRv5000, GetLastRv5000Folder, SetLastRv5000Folder},
      {LastFolderKey::kDtm, GetLastDtmFolder, SetLastDtmFolder},
      {LastFolderKey::kNimbaraDownloadPath, GetLastNimbaraDownloadFolder,
       SetLastNimbaraDownloadFolder},
      {LastFolderKey::kNimbaraUploadPath, GetLastNimbaraUploadFolder, SetLastNimbaraUploadFolder},
      {LastFolderKey::kGeoid, GetLastGeoidFolder, SetLastGeoidFolder},
      {LastFolderKey::kGsb, GetLastGsbFolder, SetLastGsbFolder},
      {LastFolderKey::kImage, GetLastImageFolder, SetLastImageFolder},
      {LastFolderKey::kJob, GetLastJobFolder, SetLastJobFolder},
      {LastFolderKey::kQrdImportWizardRecentPath, GetLastQrdImportWizardRecentFolder,
       SetLastQrdImportWizardRecentFolder},
      {LastFolderKey::kRawData, GetLastRawDataFolder, SetLastRawDataFolder},
      {LastFolderKey::kReceiverRecoveryImagesPath, GetLastReceiverRecoveryImagesFolder,
       SetLastReceiverRecoveryImagesFolder},
      {LastFolderKey::kVivovirov, GetLastVivovirovFolder, SetLastVivovirovFolder},
  };
  // Every pair gets its own folder, so a pair wired to the wrong key shows up.
  for (const Pair& p : pairs) {
    const std::string name = KorString(LastFolderKeyName(p.key)).ToUtf8();
    fs::create_directories(data_ + "/k/" + name);
    ASSERT_TRUE(p.set(KorString(data_ + "/k/" + name + "/f")));
  }
  for (const Pair& p : pairs) {
    const std::string name = KorString(LastFolderKeyName(p.key)).ToUtf8();
    SCOPED_TRACE(name);
    EXPECT_EQ(p.get().ToUtf8(), data_ + "/k/" + name + "/");
    EXPECT_EQ(GetLastFolder(p.key), p.get());
    EXPECT_EQ(LastFolderKeyFromName(LastFolderKeyName(p.key)), p.key);
  }
  // The file stores this key as "Image", so the lower-case lookup failing shows that name matching
  // is case-sensitive.
  EXPECT_EQ(LastFolderKeyFromName(u"image"), std::nullopt);
  EXPECT_EQ(LastFolderKeyFromName(u""), std::nullopt);
}

// The folder is always stored. The type name changes only when a non-empty one is given. A type
// name holding line breaks is dropped, while the call still reports true for the stored folder.
TEST_F(AppFoldersTest, ImportWizardRecentKeepsTheTypeUnlessANewOneIsGiven) {
  fs::create_directories(data_ + "/in");
  fs::create_directories(data_ + "/in2");
  EXPECT_EQ(GetImportWizardTypeName(), u"");
  ASSERT_TRUE(SetImportWizardRecent(KorString(data_ + "/in/a.xml"), u"LandXML 1.2"));
  EXPECT_EQ(GetImportWizardTypeName(), u"LandXML 1.2");
  ASSERT_TRUE(SetImportWizardRecent(KorString(data_ + "/in2/b.xml"), u""));
  EXPECT_EQ(GetImportWizardTypeName(), u"LandXML 1.2");
  EXPECT_EQ(GetLastFolder(LastFolderKey::kQrdImportWizardRecentPath).ToUtf8(), data_ + "/in2/");
  // A type name that would split into further lines of the file is not stored.
  EXPECT_TRUE(SetImportWizardRecent(KorString(data_ + "/in/c.xml"), u"x\r\n[Other]\r\nk=v"));
  EXPECT_EQ(GetImportWizardTypeName(), u"LandXML 1.2");
}

// The size limit of files this process writes, for the span of one call: writes beyond it fail
// as on a full disk.
template <class Fn>
auto WithFileSizeLimit(rlim_t bytes, Fn fn) {
  // SIGXFSZ is ignored so that a write past the limit fails with an error instead of ending the
  // process. The soft RLIMIT_FSIZE is lowered for the call, and both settings are restored
  // afterwards in reverse order. The limit applies to the whole process, so it also binds any
  // thread writing during fn. The return type is the one fn returns.
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &old);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = bytes;
  setrlimit(RLIMIT_FSIZE, &small);
  const auto result = fn();
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &old, nullptr);
  return result;
}

// Each failure is logged at a known site, identified by module and line, with the path concerned
// as the entry text. The three blocks cover a type name that cannot be written, a file too large
// to read, and a file standing where the hidden folder belongs.
TEST_F(AppFoldersTest, FailuresAreLoggedWithThePathConcerned) {
  using Errors = std::vector<std::pair<std::string, int>>;
  // Compares log sites by module and line, so the test checks which site logged and not only that
  // an error was logged.
  const auto pair = [](const LogSite& site) {
    return std::pair<std::string, int>(site.module, site.line);
  };
  namespace site = logsite::AppFolders;
  fs::create_directories(data_ + "/in");
  const std::string file = data_ + "/in/a.xml";

  // The type name's own write fails after the folder was stored: the call still reports the
  // folder's success, and the lost type name is logged.
  ASSERT_TRUE(SetImportWizardRecent(KorString(file), u""));
  // Storing the same folder again keeps the file at this size, so size + 10 lets that write
  // through, while the extra 200 bytes of the type name go past the limit.
  const auto size = fs::file_size(LastFile());
  {
    test::LogCapture log;
    EXPECT_TRUE(WithFileSizeLimit(size + 10, [&] {
      return SetImportWizardRecent(KorString(file), KorString(std::string(200, 't')));
    }));
    EXPECT_EQ(log.errors(), (Errors{pair(site::kLastFolderFileNotWritten)}));
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries()[0].text, LastFile());
    EXPECT_EQ(GetImportWizardTypeName(), u"");
  }

  // A file beyond the reader's limit is not rewritten.
  {
    // 2^30 + 1 = 1073741825 bytes, one past the size the reader accepts, made sparse so it takes
    // no disk space. The file is removed afterwards so the next block starts fresh.
    fs::resize_file(LastFile(), (std::uintmax_t(1) << 30) + 1);  // sparse
    test::LogCapture log;
    EXPECT_FALSE(SetLastFolder(LastFolderKey::kDtm, KorString(file)));
    EXPECT_EQ(log.errors(), (Errors{pair(site::kLastFolderFileUnreadable)}));
    fs::remove(LastFile());
  }

  // A file in place of the hidden field folder: its path is still handed out, and logged.
  {
    const std::string blocked = root_ / "blocked";
    test::WriteFile(blocked + "/vsf_field", "a file where the folder should be");
    SetUserSettingsFolder(KorString(blocked));
    detail::ResetFolderCaches();
    test::LogCapture log;
    // The path is handed out even though the folder could not be made. The later store fails in
    // turn, so both sites appear, in that order.
    EXPECT_EQ(HiddenFieldFolder().ToUtf8(), blocked + "/vsf_field");
    EXPECT_FALSE(SetLastFolder(LastFolderKey::kDtm, KorString(file)));
    EXPECT_EQ(log.errors(),
              (Errors{pair(site::kHiddenFolderNotCreated), pair(site::kLastFolderFileNotWritten)}));
  }
}

// Every failed store must return false and leave the file byte for byte as it was. The causes
// covered are a value with line breaks, a full disk, a file too large to read, and a hidden folder
// without write permission. The earlier Image folder must still read back at the end.
TEST_F(AppFoldersTest, FailedWritesReportFalseAndLeaveTheOldFile) {
  fs::create_directories(data_ + "/old");
  ASSERT_TRUE(SetLastFolder(LastFolderKey::kImage, KorString(data_ + "/old/a.jpg")));
  const std::string before = test::ReadFile(LastFile());

  // A line break in the path would add lines of its own to the file.
  EXPECT_FALSE(SetLastFolder(LastFolderKey::kImage, u"/x\n[LAST_SELECTED_FILE_PATH]\nJob=/y/z"));
  EXPECT_EQ(test::ReadFile(LastFile()), before);

  // A full disk: the file size limit stops the new file's bytes.
  EXPECT_FALSE(WithFileSizeLimit(
      8, [&] { return SetLastFolder(LastFolderKey::kDtm, KorString(data_ + "/old/b.dtm")); }));
  EXPECT_EQ(test::ReadFile(LastFile()), before);

  // A file that is there but cannot be read is not replaced by one holding only the new key.
  {
    const std::string big = LastFile();
    const std::string copy = root_ / "copy.ini";
    fs::copy_file(big, copy);
    fs::resize_file(big, (std::uintmax_t(1) << 30) + 1);  // sparse, beyond the reader's limit
    EXPECT_FALSE(SetLastFolder(LastFolderKey::kDtm, KorString(data_ + "/old/b.dtm")));
    EXPECT_EQ(fs::file_size(big), (std::uintmax_t(1) << 30) + 1);
    // Putting the copy back restores the file for the checks that follow.
    fs::rename(copy, big);
  }

  // A read-only hidden folder (checked where permissions bind: see permissions.* in CTest).
  if (test::PermissionsBind()) {
    fs::permissions(Hidden(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(SetLastFolder(LastFolderKey::kDtm, KorString(data_ + "/old/b.dtm")));
    EXPECT_FALSE(SetImportWizardRecent(KorString(data_ + "/old/b.dtm"), u"T"));
    fs::permissions(Hidden(), fs::perms::owner_all);
    EXPECT_EQ(test::ReadFile(LastFile()), before);
  }
  EXPECT_EQ(GetLastFolder(LastFolderKey::kImage).ToUtf8(), data_ + "/old/");
}

// A file with bytes before any section, a damaged Image value, a line without '=', and "DTM=="
// must give each key its default rather than a stored value.
TEST_F(AppFoldersTest, MalformedLastFolderFileGivesDefaults) {
  fs::create_directories(data_ + "/ok");
  test::WriteFile(LastFile(), std::string("\xff\xfe[\0\0garbage\r\n", 14) +
                                  "[LAST_SELECTED_FILE_PATH]\nImage=/no/\xc3\x28/such/\n"
                                  "Job\nDTM==\n");
  EXPECT_EQ(GetLastFolder(LastFolderKey::kImage).ToUtf8(), data_ + "/Images");
  EXPECT_EQ(GetLastFolder(LastFolderKey::kDtm).ToUtf8(), data_ + "/DTM");
  // The damaged file is replaced by a clean one at the next store.
  test::WriteFile(LastFile(), "\xc3\x28\n[LAST_SELECTED_FILE_PATH]\nDTM=/no/such\n");
  // The next successful store rewrites the whole file, so the damaged lines do not stop later
  // reads.
  ASSERT_TRUE(SetLastFolder(LastFolderKey::kImage, KorString(data_ + "/ok/p.jpg")));
  EXPECT_EQ(GetLastFolder(LastFolderKey::kImage).ToUtf8(), data_ + "/ok/");
}

// Four threads each store one key 20 times and read it back between stores; a read must never come
// back empty. Afterwards the file must parse, and each value present must be its own key's folder.
// No file with ".tmp-" in its name may be left in the hidden folder.
TEST_F(AppFoldersTest, ConcurrentSettersLeaveAWellFormedFile) {
  const LastFolderKey keys[] = {LastFolderKey::kImage, LastFolderKey::kDtm, LastFolderKey::kJob,
                                LastFolderKey::kRawData};
  for (LastFolderKey key : keys)
    fs::create_directories(data_ + "/t/" + KorString(LastFolderKeyName(key)).ToUtf8());
  std::vector<std::thread> threads;
  for (LastFolderKey key : keys) {
    threads.emplace_back([this, key] {
      const std::string folder = data_ + "/t/" + KorString(LastFolderKeyName(key)).ToUtf8();
      for (int i = 0; i < 20; ++i) {
        // The stored value is the folder of "f<i>", which is the same for every i, so the final
        // check can expect one value per key.
        EXPECT_TRUE(SetLastFolder(key, KorString(folder + "/f" + std::to_string(i))));
        const KorString got = GetLastFolder(key);
        EXPECT_FALSE(got.empty());
      }
    });
  }
  for (auto& t : threads)
    t.join();
  // The last writer wins, so keys may be missing, but whatever is there is whole.
  IniDocument document;
  ASSERT_TRUE(ReadIniFile(KorString(LastFile()), document));
  for (const auto& [key, value] : document[u"LAST_SELECTED_FILE_PATH"]) {
    SCOPED_TRACE(key.ToUtf8());
    EXPECT_EQ(value.ToUtf8(), data_ + "/t/" + key.ToUtf8() + "/");
  }
  for (const auto& entry : fs::directory_iterator(Hidden()))
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos);
}

}  // namespace
}  // namespace kor
