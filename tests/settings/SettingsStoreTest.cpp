/*
 * Tests SettingsStore, which maps numeric setting ids to section/key pairs of an INI document
 * loaded from one file and writes it back as UTF-16. Each test gets a file under root_. ReadBack
 * parses that file from disk independently of the store, so a test can tell what was saved from
 * what is only in memory. The tests cover the id table, typed getters and setters with defaults
 * and absence markers, and deletion. They also cover reloading, saving when a store ends and at
 * process exit, refusing to overwrite a file that could not be read, damaged input, and listeners,
 * including subscription changes made while a listener is being told.
 */
#include "vfutils/settings/SettingsStore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <random>

#include "SettingsFixture.h"
#include "korutils/Ini.h"
#include "vfutils/settings/LogSites.h"

namespace kor {
namespace {

using test::LogCapture;

class SettingsStoreTest : public test::SettingsRootsTest {
 protected:
  KorString File() const { return KorString(root_ / "VESTRA_Field.ini"); }
  // A missing or unreadable file fails the test through EXPECT_TRUE but still returns an empty
  // document, so callers can go on checking.
  IniDocument ReadBack() const {
    IniDocument document;
    EXPECT_TRUE(ReadIniFile(File(), document));
    return document;
  }
};

// Ids are sparse: the named ones lie in 1 to 15, 1000 to 1010 and 2000 to 2091, with gaps such as
// 7, 16, 2009, 2010 and 2045. Ids 12 and 13 share one key. Counting every id from 0 to one past
// kLastSettingId finds 114 named ones. The reverse lookup matches case exactly and gives 12, not
// 13, for the shared key.
TEST(SettingKeyOf, MapsNumbersToSectionAndKeyLetterForLetter) {
  struct Case {
    SettingId id;
    const char* section;
    const char* key;
  };
  const Case cases[] = {
      {1, "Comm", "LastCtrlerPortGps"},
      {6, "Settings", "ShowStrings"},
      {8, "Settings", "CtrlerBaudGps"},
      {12, "Settings", "UserInterfaceScale"},
      {13, "Settings", "UserInterfaceScale"},
      {15, "Settings", "UiTextScale"},
      {1000, "Security", "PasswordKey1000"},
      {1010, "Security", "PasswordKey1010"},
      {2008, "Comm", "ExternalRcvPort"},
      {2016, "Settings", "UseDefaultMeasurmentAccuracies"},
      {2035, "Windows", "MainWindow_1"},
      {2039, "Comm", "BtPort2PC"},
      {2044, "Settings", "EnableVirtualJoystickControl"},
      {2046, "Settings", "EnableSetup3DMC"},
      {2056, "DontAsk", "WiFiDriverSettings"},
      {2057, "Settings", "lng"},
      {2072, "DontAsk", "BimScanLenseCap"},
      {2091, "Settings", "FieldReportTitle"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const auto key = SettingKeyOf(c.id);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->section, KorString(c.section));
    EXPECT_EQ(key->key, KorString(c.key));
  }
  for (SettingId id : {0u, 7u, 16u, 999u, 1011u, 1999u, 2009u, 2010u, 2045u, 2092u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(SettingKeyOf(id));
  }
  int named = 0;
  for (SettingId id = 0; id <= kLastSettingId + 1; ++id)
    named += SettingKeyOf(id).has_value();
  EXPECT_EQ(named, 114);
  EXPECT_EQ(SettingIdOfKey(u"UserInterfaceScale"), 12u);
  EXPECT_EQ(SettingIdOfKey(u"lng_zip_size"), kSettingLngZipSize);
  EXPECT_FALSE(SettingIdOfKey(u"userinterfacescale"));
}

// Ids 0 and 2092 lie outside the table and 7 lies inside it without a key; each kind logs its own
// site. The getters still write the default into the output even though they return false.
TEST_F(SettingsStoreTest, BadNumbersAreLoggedAndFailEveryOperation) {
  SettingsStore store(File());
  LogCapture log;
  std::int32_t value = 0;
  EXPECT_FALSE(store.GetInt(0, value, 5));
  EXPECT_EQ(value, 5);
  EXPECT_FALSE(store.GetInt(7, value, 6));
  EXPECT_EQ(value, 6);
  EXPECT_FALSE(store.GetInt(2092, value, 7));
  EXPECT_EQ(value, 7);
  EXPECT_EQ(log.errors(),
            test::Sites({logsite::SettingsStore::kIdOutOfRange, logsite::SettingsStore::kIdUnknown,
                         logsite::SettingsStore::kIdOutOfRange}));

  // Setters, deleters and TryGet with bad ids all fail and log. They leave the output text, the
  // document and the disk untouched, even with save set to true.
  log.clear();
  KorString text(u"kept");
  EXPECT_FALSE(store.SetInt(7, 1, true));
  EXPECT_FALSE(store.TryGetString(2045, text));
  EXPECT_EQ(text, u"kept");
  EXPECT_FALSE(store.DeleteSetting(0, true));
  EXPECT_FALSE(store.SetString(16, u"x", false));
  EXPECT_EQ(log.errors().size(), 4u);
  EXPECT_TRUE(store.Document().empty());
  EXPECT_FALSE(std::filesystem::exists(File().ToUtf8()));
}

// For an absent key, Get returns true and writes the default. TryGet returns false and leaves its
// output as it was (9 here).
TEST_F(SettingsStoreTest, AbsentKeysGiveTheDefaultAndTryGetFails) {
  SettingsStore store(File());
  std::int32_t value = 0;
  EXPECT_TRUE(store.GetInt(2017, value, 5));
  EXPECT_EQ(value, 5);
  value = 9;
  EXPECT_FALSE(store.TryGetInt(2017, value));
  EXPECT_EQ(value, 9);
  KorString text;
  EXPECT_TRUE(store.GetString(2057, text, u"en"));
  EXPECT_EQ(text, u"en");
  EXPECT_FALSE(store.TryGetString(2057, text));
}

// Each typed setter is exercised at its extreme values, and the store is destroyed before the
// reread so that the values come from disk. The text holds '=' and ';', which an INI reader could
// take for a separator or a comment, and it must come back unchanged.
TEST_F(SettingsStoreTest, EveryTypeRoundTripsThroughTheFile) {
  {
    SettingsStore store(File());
    EXPECT_TRUE(store.SetUInt(2, 4294967295u, false));
    EXPECT_TRUE(store.SetInt(3, std::numeric_limits<std::int32_t>::min(), false));
    EXPECT_TRUE(store.SetInt64(2048, std::numeric_limits<std::int64_t>::max(), false));
    EXPECT_TRUE(store.SetDouble(2018, 0.1, false));
    EXPECT_TRUE(store.SetDouble(2019, -1e300, false));
    EXPECT_TRUE(store.SetString(2057, u"Deutsch \u00e4\u6771 \U0001F600 a=b;c", true));
  }
  SettingsStore store(File());
  // After reading, Encoding reports what the file was, and the store wrote UTF-16.
  EXPECT_EQ(store.Encoding(), kIniUtf16);
  std::uint32_t u = 0;
  std::int32_t i = 0;
  std::int64_t i64 = 0;
  double d = 0;
  KorString s;
  EXPECT_TRUE(store.TryGetUInt(2, u));
  EXPECT_EQ(u, 4294967295u);
  EXPECT_TRUE(store.TryGetInt(3, i));
  EXPECT_EQ(i, std::numeric_limits<std::int32_t>::min());
  EXPECT_TRUE(store.TryGetInt64(2048, i64));
  EXPECT_EQ(i64, std::numeric_limits<std::int64_t>::max());
  EXPECT_TRUE(store.TryGetDouble(2018, d));
  EXPECT_EQ(d, 0.1);
  EXPECT_TRUE(store.GetDouble(2019, d, 0));
  EXPECT_EQ(d, -1e300);
  EXPECT_TRUE(store.TryGetString(2057, s));
  EXPECT_EQ(s, u"Deutsch \u00e4\u6771 \U0001F600 a=b;c");
  // A number read through a narrower type does not parse and gives the default.
  EXPECT_TRUE(store.GetInt(2048, i, 17));
  EXPECT_EQ(i, 17);
  EXPECT_TRUE(store.GetUInt(3, u, 18));
  EXPECT_EQ(u, 18u);

  const auto bytes = test::ReadFile(File().ToUtf8());
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");  // UTF-16 with its byte-order mark
}

// Ids 12 and 13 name the same key, so a value set through one reads through the other.
TEST_F(SettingsStoreTest, TwelveAndThirteenShareOneKey) {
  SettingsStore store(File());
  store.SetDouble(12, 1.25, false);
  double d = 0;
  EXPECT_TRUE(store.TryGetDouble(13, d));
  EXPECT_EQ(d, 1.25);
}

// Reads follow every change of the in-memory document: a new key, a new value, a deletion.
// Deleting 12 also removes the value seen through 13. Reload replaces the document, so 2017 then
// reads 3 from other.ini. A Reload that fails leaves an empty document.
TEST_F(SettingsStoreTest, ReadsSeeEveryChangeOfTheDocument) {
  test::WriteFile(root_ / "other.ini", "[Settings]\nDistanceError=3\n");
  SettingsStore store(File());
  std::int32_t value = 0;
  const auto read = [&](SettingId id) -> std::optional<std::int32_t> {
    return store.TryGetInt(id, value) ? std::optional(value) : std::nullopt;
  };
  EXPECT_EQ(read(2017), std::nullopt);
  EXPECT_EQ(read(12), std::nullopt);
  store.SetInt(2017, 1, false);  // a new key
  store.SetInt(13, 4, false);
  EXPECT_EQ(read(2017), 1);
  EXPECT_EQ(read(12), 4);
  store.SetInt(2017, 2, false);  // a new value of a known key
  EXPECT_EQ(read(2017), 2);
  store.DeleteSetting(12, false);
  EXPECT_EQ(read(13), std::nullopt);
  EXPECT_EQ(read(2017), 2);
  store.DeleteSetting(2017, false);  // its section goes too
  EXPECT_EQ(read(2017), std::nullopt);
  store.SetInt(2017, 5, false);
  EXPECT_EQ(read(2017), 5);
  EXPECT_TRUE(store.Reload(KorString(root_ / "other.ini")));
  EXPECT_EQ(read(2017), 3);
  EXPECT_FALSE(store.Reload(KorString(root_ / "missing.ini")));
  EXPECT_EQ(read(2017), std::nullopt);
}

// Some stored values read as absent rather than as values. A UInt 0 at id 1000 reads as absent.
// kAbsentInt reads as absent through the int, int64 and double getters. MissingStringMarker makes
// TryGetString fail, yet GetString returns the marker itself rather than the default. A text that
// does not parse as a double gives the default.
TEST_F(SettingsStoreTest, StoredMarkersAndUnparsableTextsReadAsAbsent) {
  SettingsStore store(File());
  std::uint32_t u = 7;
  store.SetUInt(1000, 0, false);
  EXPECT_FALSE(store.TryGetUInt(1000, u));
  EXPECT_EQ(u, 7u);

  std::int32_t i = 7;
  store.SetInt(2012, kAbsentInt, false);
  EXPECT_FALSE(store.TryGetInt(2012, i));
  std::int64_t i64 = 7;
  EXPECT_FALSE(store.TryGetInt64(2012, i64));
  double d = 7;
  EXPECT_FALSE(store.TryGetDouble(2012, d));
  EXPECT_EQ(i, 7);
  EXPECT_EQ(i64, 7);
  EXPECT_EQ(d, 7);

  KorString text(u"kept");
  store.SetString(2089, MissingStringMarker(), false);
  EXPECT_FALSE(store.TryGetString(2089, text));
  EXPECT_EQ(text, u"kept");
  EXPECT_TRUE(store.GetString(2089, text, u"default"));
  EXPECT_EQ(text, MissingStringMarker());

  store.SetString(2017, u"abc", false);
  EXPECT_TRUE(store.GetDouble(2017, d, 2.5));
  EXPECT_EQ(d, 2.5);
  EXPECT_FALSE(store.TryGetDouble(2017, d));
  EXPECT_EQ(d, 2.5);
}

// Setting 2057 with save true writes both keys. Deleting the only key of DontAsk removes the
// section, but only the next save shows that on disk. Deleting an id with nothing stored still
// returns true.
TEST_F(SettingsStoreTest, DeletingTheLastKeyOfASectionRemovesTheSection) {
  SettingsStore store(File());
  store.SetUInt(2056, 1, false);
  store.SetUInt(2057, 1, true);
  ASSERT_EQ(ReadBack().count(u"DontAsk"), 1u);

  EXPECT_TRUE(store.DeleteSetting(2056, false));
  EXPECT_EQ(ReadBack().count(u"DontAsk"), 1u);    // not yet saved
  EXPECT_TRUE(store.DeleteSetting(2071, false));  // nothing stored: still true
  store.Save();
  const auto document = ReadBack();
  EXPECT_EQ(document.count(u"DontAsk"), 0u);
  EXPECT_EQ(document.count(u"Settings"), 1u);
}

// Nothing is on disk until the store ends, and its end writes the unsaved change.
TEST_F(SettingsStoreTest, UnsavedChangesReachTheFileWhenTheStoreIsDestroyed) {
  {
    SettingsStore store(File());
    store.SetInt(2017, 42, false);
    EXPECT_FALSE(std::filesystem::exists(File().ToUtf8()));
  }
  SettingsStore store(File());
  std::int32_t value = 0;
  EXPECT_TRUE(store.TryGetInt(2017, value));
  EXPECT_EQ(value, 42);
}

// Reading converts nothing: a UTF-8 file, random bytes or an empty file stay as they were when
// the store that only read them goes.
TEST_F(SettingsStoreTest, AStoreThatWasOnlyReadLeavesItsFileAsItWas) {
  // A fixed seed makes the noise the same on every run.
  std::mt19937 random(19);
  std::string noise(4096, '\0');
  for (char& c : noise)
    c = static_cast<char>(random());
  const std::string path = root_ / "read.ini";
  for (const std::string& bytes : {std::string("[Settings]\nMenuVal=3\n"), noise, std::string()}) {
    test::WriteFile(path, bytes);
    {
      SettingsStore store{KorString(path)};
      std::int32_t value = 0;
      (void)store.TryGetInt(2017, value);
    }
    // Compares the file only after the store has ended, so the save at the store's end is covered
    // too.
    EXPECT_EQ(test::ReadFile(path), bytes);
  }
}

TEST_F(SettingsStoreTest, TheProcessWideStoreWritesItsFileAtExit) {
  const std::string path = root_ / "exit.ini";
  EXPECT_EXIT(
      {
        (void)GetSettingsStore().Reload(KorString(path));  // only the write at exit matters
        GetSettingsStore().SetInt(2017, 43, false);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  SettingsStore store{KorString(path)};
  std::int32_t value = 0;
  EXPECT_TRUE(store.TryGetInt(2017, value));
  EXPECT_EQ(value, 43);
}

TEST_F(SettingsStoreTest, TheProcessWideStoreLivesInTheHiddenFieldFolder) {
  // The process-wide store is one object reached through two interfaces: the settings interface
  // and the notifier.
  EXPECT_EQ(SettingsStore::DefaultPath(), KorString(settings_ + "/vsf_field/VESTRA_Field.ini"));
  EXPECT_EQ(&GetSettingsStore(), static_cast<SettingsInterface*>(&SettingsStoreInstance()));
  EXPECT_EQ(&GetSettingsNotifier(), static_cast<SettingsNotifier*>(&SettingsStoreInstance()));
}

// A store with an empty path can neither reload nor write. An empty path given to Reload means the
// current path again. Reload of a missing file fails and empties the document but keeps the path,
// so the next save creates that file in UTF-16.
TEST_F(SettingsStoreTest, ReloadReplacesThePathAndReadsAfresh) {
  SettingsStore empty{KorString()};
  EXPECT_FALSE(empty.Reload(KorString()));
  EXPECT_FALSE(empty.WriteFile());

  test::WriteFile(root_ / "other.ini", "[Comm]\nBtGps=7\n");
  SettingsStore store(File());
  store.SetInt(2017, 1, false);
  EXPECT_TRUE(store.Reload(KorString(root_ / "other.ini")));
  EXPECT_EQ(store.Path(), KorString(root_ / "other.ini"));
  EXPECT_EQ(store.Encoding(), kIniUtf8);  // what the reader found
  std::int32_t value = 0;
  EXPECT_FALSE(store.TryGetInt(2017, value));
  EXPECT_TRUE(store.TryGetInt(2000, value));
  EXPECT_EQ(value, 7);
  EXPECT_TRUE(store.Reload(KorString()));  // the stored path again

  EXPECT_FALSE(store.Reload(KorString(root_ / "missing.ini")));
  EXPECT_TRUE(store.Document().empty());
  // Saving always writes UTF-16, whatever the file was.
  store.SetInt(2000, 8, true);
  EXPECT_EQ(test::ReadFile(root_ / "missing.ini").substr(0, 2), "\xFF\xFE");
}

// A file that is there but cannot be read holds settings this run never saw: no save may replace
// it with this run's keys, neither an explicit one nor the one at exit, until a Reload reads it.
TEST_F(SettingsStoreTest, AFileThatCouldNotBeReadIsNeverOverwritten) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    ReadError why;  // what the store says kept it from the file
  };
  // The three cases are a 65 MiB sparse file above the reader's cap, a directory, and a FIFO. In
  // each, FileUnread is true and FileReadFailure gives the reason. Five saves are attempted:
  // SetInt with save, Save, DeleteSetting with save, WriteFile and the store's end. Each one logs
  // kSaveRefusedUnreadFile and leaves the path's type and size as they were.
  const Case cases[] = {
      {"over the reader's size cap",
       [](const std::string& path) {
         test::WriteFile(path, "[Comm]\nBtGps=7\n");
         std::filesystem::resize_file(path, std::uintmax_t(65) << 20);  // sparse: no disk used
       },
       ReadError::kTooLarge},
      {"a folder", [](const std::string& path) { std::filesystem::create_directories(path); },
       ReadError::kNotRegularFile},
      {"a FIFO (read without waiting)",
       [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); },
       ReadError::kNotRegularFile},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = root_ / ("unreadable" + std::to_string(n++) + ".ini");
    c.make(path);
    const auto before = std::filesystem::status(path);
    const auto size = std::filesystem::is_regular_file(before) ? std::filesystem::file_size(path)
                                                               : std::uintmax_t{0};
    {
      LogCapture log;
      // Holding the store in an optional lets the test end it inside the log capture.
      std::optional<SettingsStore> held;
      SettingsStore& store = held.emplace(KorString(path));
      EXPECT_TRUE(store.FileUnread());
      EXPECT_EQ(store.FileReadFailure().reason(), c.why);
      EXPECT_TRUE(store.Document().empty());
      // The change itself works in memory; only the file is left alone.
      EXPECT_TRUE(store.SetInt(2000, 8, true));
      std::int32_t value = 0;
      EXPECT_TRUE(store.TryGetInt(2000, value));
      EXPECT_EQ(value, 8);
      store.Save();
      EXPECT_TRUE(store.DeleteSetting(2000, true));
      EXPECT_FALSE(store.WriteFile());
      held.reset();  // the save at the store's end, while the log is still captured
      constexpr LogSite kRefused = logsite::SettingsStore::kSaveRefusedUnreadFile;
      EXPECT_EQ(log.errors(), test::Sites({kRefused, kRefused, kRefused, kRefused, kRefused}));
    }
    // Nor at the end of the store.
    EXPECT_EQ(std::filesystem::status(path).type(), before.type());
    if (size != 0) {
      EXPECT_EQ(std::filesystem::file_size(path), size);
    }

    // Once the file reads, saving is allowed again.
    std::filesystem::remove_all(path);
    test::WriteFile(path, "[Comm]\nBtGps=7\n");
    // FileReadFailure converts to true after a successful read.
    SettingsStore store{KorString(path)};
    EXPECT_FALSE(store.FileUnread());
    EXPECT_TRUE(store.FileReadFailure());
    std::filesystem::remove(path);
    // Turning the path unreadable and reloading puts a store that had read fine back into the
    // refusing state. Only a Reload that reads a regular file again allows saving.
    c.make(path);
    EXPECT_FALSE(store.Reload(KorString()));
    EXPECT_TRUE(store.FileUnread());
    EXPECT_FALSE(store.WriteFile());
    std::filesystem::remove_all(path);
    test::WriteFile(path, "[Comm]\nBtTs=9\n");
    EXPECT_TRUE(store.Reload(KorString()));
    EXPECT_FALSE(store.FileUnread());
    EXPECT_TRUE(store.SetInt(2000, 10, true));
    EXPECT_EQ(test::ReadFile(path).substr(0, 2), "\xFF\xFE");
  }
}

// NaN and infinities would be written as "nan" and "inf", which no reader of the file takes for
// numbers: the setter refuses them, so what the store holds always reads back.
TEST_F(SettingsStoreTest, EveryDoubleItAcceptsReadsBackAndNonFiniteOnesAreRefused) {
  {
    // Ids 2017 to 2021 take the five finite values in order. The non-finite values are refused
    // even with save set, and each one logs. The store's end then saves the finite values for the
    // reread below.
    SettingsStore store(File());
    const double finite[] = {std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::lowest(),
                             std::numeric_limits<double>::denorm_min(), -0.0, 1.0 / 3.0};
    SettingId id = 2017;
    for (const double value : finite)
      EXPECT_TRUE(store.SetDouble(id++, value, false)) << value;
    LogCapture log;
    for (const double value : {std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(), std::nan("")}) {
      EXPECT_FALSE(store.SetDouble(2017, value, true)) << value;
    }
    constexpr LogSite kRefused = logsite::SettingsStore::kNonFiniteDouble;
    EXPECT_EQ(log.errors(), test::Sites({kRefused, kRefused, kRefused}));
    EXPECT_FALSE(std::filesystem::exists(File().ToUtf8()));  // a refused value saves nothing
  }
  SettingsStore store(File());
  double value = 0;
  EXPECT_TRUE(store.TryGetDouble(2017, value));
  EXPECT_EQ(value, std::numeric_limits<double>::max());
  EXPECT_TRUE(store.TryGetDouble(2018, value));
  EXPECT_EQ(value, std::numeric_limits<double>::lowest());
  EXPECT_TRUE(store.TryGetDouble(2019, value));
  EXPECT_EQ(value, std::numeric_limits<double>::denorm_min());
  EXPECT_TRUE(store.TryGetDouble(2020, value));
  // Compared by sign bit, because -0.0 == 0.0 would also pass for +0.0.
  EXPECT_TRUE(value == 0.0 && std::signbit(value));
  EXPECT_TRUE(store.TryGetDouble(2021, value));
  EXPECT_EQ(value, 1.0 / 3.0);
}

// Damaged input loads without harm. Random bytes, with or without a byte-order mark, may give any
// document. A UTF-16 file cut after a complete line keeps BtGps=12 for id 2000. A file of over 10
// MB made of repeated [Settings] lines is read to its end, so BtTs=5 reaches id 2001. In every
// case the store must then save and read back a new value.
TEST_F(SettingsStoreTest, DamagedAndOversizedFilesLoadWithoutHarm) {
  std::mt19937 random(20261212);
  std::string noise(64 * 1024, '\0');
  for (char& c : noise)
    c = static_cast<char>(random());
  // A UTF-16 file cut in the middle of a character.
  std::string utf16 = "\xFF\xFE";
  for (char c : std::string("[Comm]\r\nBtGps=12\r\n"))
    utf16 += std::string{c, '\0'};
  utf16 += "\x41";
  // 10 MB of settings lines, the last one valid.
  std::string large;
  while (large.size() < (10u << 20))
    large += "[Settings]\nMenuVal=" + std::to_string(large.size()) + "\n";
  large += "[Comm]\nBtTs=5\n";

  struct Case {
    const char* name;
    std::string bytes;
    SettingId id;
    std::int32_t expected;
  };
  const Case cases[] = {
      {"random bytes", noise, 0, 0},
      {"random bytes after a BOM", "\xFF\xFE" + noise, 0, 0},
      {"cut UTF-16", utf16, 2000, 12},
      {"10 MB", large, 2001, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = root_ / "damaged.ini";
    test::WriteFile(path, c.bytes);
    SettingsStore store{KorString(path)};
    if (c.id != 0) {
      std::int32_t value = 0;
      EXPECT_TRUE(store.TryGetInt(c.id, value));
      EXPECT_EQ(value, c.expected);
    }
    // Whatever was read, the store still works and writes a file it can read back.
    EXPECT_TRUE(store.SetString(2091, u"after", false));
    EXPECT_TRUE(store.WriteFile());
    SettingsStore again{KorString(path)};
    KorString text;
    EXPECT_TRUE(again.TryGetString(2091, text));
    EXPECT_EQ(text, u"after");
  }
}

// The title holds CRLF and a [Security] line. After a save and a reread, no Security section and
// no PasswordKey1000 may appear, so a line break inside a value cannot start a new key.
TEST_F(SettingsStoreTest, ALineBreakInATextCannotAddKeys) {
  {
    SettingsStore store(File());
    store.SetString(2091, u"title\r\n[Security]\r\nPasswordKey1000=0", true);
  }
  SettingsStore store(File());
  std::uint32_t key = 0;
  EXPECT_FALSE(store.TryGetUInt(1000, key));
  EXPECT_EQ(store.Document().count(u"Security"), 0u);
}

// The defaulted operator== lets whole vectors of calls be compared at once.
struct Recorded {
  SettingId id;
  std::uint64_t value;
  bool save;
  bool operator==(const Recorded&) const = default;
};

class RecordingListener : public SettingsListener {
 public:
  void OnSettingChanged(SettingId id, std::uint64_t value, bool save) override {
    calls.push_back({id, value, save});
  }
  std::vector<Recorded> calls;
};

// Each successful set tells the listener its value widened to 64 bits. Doubles lose their fraction
// toward zero: 2.9 gives 2, and -2.9 gives -2 in two's complement. 2^63 and -1e30 give
// 0x8000000000000000, and 1e30 gives all ones. Signed ints are sign-extended, so -1 gives all
// ones, while unsigned values are zero-extended. A text gives 0. Subscribing twice still means one
// call per set, and a refused NaN, a deletion or a bad id tells nobody.
TEST_F(SettingsStoreTest, ListenersHearTheWidenedValueOfEverySuccessfulSet) {
  SettingsStore store(File());
  auto listener = std::make_shared<RecordingListener>();
  store.Subscribe(listener);
  store.Subscribe(listener);  // counted once

  const double two63 = 9223372036854775808.0;
  store.SetDouble(2018, 2.9, false);
  store.SetDouble(2018, -2.9, false);
  store.SetDouble(2018, two63, false);
  store.SetDouble(2018, 1e30, false);
  store.SetDouble(2018, -1e30, false);
  store.SetDouble(2018, std::nan(""), false);  // refused: not told
  store.SetInt(2017, -1, true);
  store.SetUInt(2017, 0xFFFFFFFFu, false);
  store.SetInt64(2017, std::numeric_limits<std::int64_t>::min(), false);
  store.SetString(2057, u"x", true);
  store.DeleteSetting(2057, false);  // deletions are not told
  store.SetInt(7, 1, false);         // nor failures

  const std::uint64_t minus2 = static_cast<std::uint64_t>(std::int64_t{-2});
  EXPECT_EQ(listener->calls, (std::vector<Recorded>{
                                 {2018, 2, false},
                                 {2018, minus2, false},
                                 {2018, 0x8000000000000000u, false},
                                 {2018, 0xFFFFFFFFFFFFFFFFu, false},
                                 {2018, 0x8000000000000000u, false},
                                 {2017, 0xFFFFFFFFFFFFFFFFu, true},
                                 {2017, 0xFFFFFFFFu, false},
                                 {2017, 0x8000000000000000u, false},
                                 {2057, 0, true},
                             }));
  store.Unsubscribe(listener);
  store.SetInt(2017, 1, false);
  EXPECT_EQ(listener->calls.size(), 9u);
}

// The store does not keep gone alive: after reset it is skipped, and kept still hears both sets.
// Leaving unsubscribes itself during its first call and hears nothing of the second. Its weak self
// is assigned after make_shared because the object must exist first.
TEST_F(SettingsStoreTest, DeadListenersAreSkippedAndListenersMayUnsubscribeWhileTold) {
  SettingsStore store(File());
  auto kept = std::make_shared<RecordingListener>();
  auto gone = std::make_shared<RecordingListener>();
  store.Subscribe(gone);
  store.Subscribe(kept);
  gone.reset();

  class Leaving : public SettingsListener {
   public:
    explicit Leaving(SettingsStore& store) : store_(store) {}
    void OnSettingChanged(SettingId, std::uint64_t, bool) override {
      ++calls;
      store_.Unsubscribe(self.lock());
    }
    SettingsStore& store_;
    std::weak_ptr<SettingsListener> self;
    int calls = 0;
  };
  auto leaving = std::make_shared<Leaving>(store);
  leaving->self = leaving;
  store.Subscribe(leaving);

  store.SetInt(2017, 1, false);
  store.SetInt(2017, 2, false);
  EXPECT_EQ(leaving->calls, 1);
  EXPECT_EQ(kept->calls, (std::vector<Recorded>{{2017, 1, false}, {2017, 2, false}}));
}

// Whichever rival is told first removes the other before that one is told, so the first set
// reaches exactly one of them and the second set reaches the same one again.
TEST_F(SettingsStoreTest, AListenerUnsubscribedByAnotherWhileToldHearsNothingMore) {
  // Each removes the other when told: whichever the store tells first, the second must not hear
  // the change its removal came after.
  SettingsStore store(File());
  class Rival : public SettingsListener {
   public:
    explicit Rival(SettingsStore& store) : store_(store) {}
    void OnSettingChanged(SettingId, std::uint64_t, bool) override {
      ++calls;
      store_.Unsubscribe(rival.lock());
    }
    SettingsStore& store_;
    std::weak_ptr<SettingsListener> rival;
    int calls = 0;
  };
  auto a = std::make_shared<Rival>(store);
  auto b = std::make_shared<Rival>(store);
  a->rival = b;
  b->rival = a;
  store.Subscribe(a);
  store.Subscribe(b);

  store.SetInt(2017, 1, false);
  EXPECT_EQ(a->calls + b->calls, 1);
  store.SetInt(2017, 2, false);
  EXPECT_EQ(a->calls + b->calls, 2) << "the one told first is still subscribed";
}

}  // namespace
}  // namespace kor
