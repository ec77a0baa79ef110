/*
 * Tests recycling a zero-separated list of paths into the freedesktop trash. Each test runs in a
 * temporary home trash, and a fake mount table makes vol/ a separate file system whose own trash
 * can be spoiled. Items go to their file system's trash, or else to the home trash. If neither can
 * take them, they are deleted outright and logged. The report form returns each item's fate, and
 * every failure is traced with its rc and errno.
 */
#include "vfutils/desktop/RecycleBin.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ScopedEnv.h"
#include "TestSupport.h"
#include "korutils/Files.h"
#include "platform/Trash.h"
#include "vfutils/desktop/LogSites.h"

namespace kor {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

// A home trash in a temporary folder; vol/ is a file system of its own by the mount table.
class RecycleBin : public ::testing::Test {
 protected:
  // XDG_DATA_HOME is set first, so the home trash resolves to home_ under the temporary folder.
  void SetUp() override {
    env_.Set("XDG_DATA_HOME", base_ + "/data");
    fs::create_directories(work_);
    fs::create_directories(vol_);
    // The second line mounts vol_ on its own, so the code under test sees items in vol/ as on a
    // file system other than the home trash's.
    WriteFile(base_ + "/mountinfo", "21 1 254:0 / / rw - ext4 /dev/vda rw\n30 21 254:0 /v " + vol_ +
                                        " rw - ext4 /dev/vda rw\n");
    platform::SetMountTable(base_ + "/mountinfo");
  }
  // Undoes the mount table of SetUp, which points into root_, before the fixture's members are
  // destroyed.
  void TearDown() override { platform::SetMountTable(""); }
  // Writes `bytes` to `path` and returns that path in the form the recycle calls take.
  KorString Item(const std::string& path, const std::string& bytes = "x") {
    WriteFile(path, bytes);
    return FromNativePath(path);
  }
  // vol/ gets no trash: something that is no folder holds the name of its trash.
  void SpoilVolumeTrash() { WriteFile(vol_ + "/.Trash-" + std::to_string(::geteuid()), "file"); }

  // Declared first because base_ and the paths after it are initialized from it, in declaration
  // order.
  TempFolder root_;
  // Canonical, so the paths written into the mount table and the paths the code resolves hold the
  // same spelling.
  std::string base_ = fs::canonical(root_.path()).string();
  std::string work_ = base_ + "/w";
  std::string vol_ = base_ + "/vol";
  std::string home_ = base_ + "/data/Trash";
  test::ScopedEnv env_;
};

// An empty list and lists of only terminators all name no item, so each returns false without
// creating the home trash or tracing.
TEST_F(RecycleBin, AListWithoutItemsIsFalseAndTouchesNothing) {
  test::LogCapture log;
  for (std::vector<char16_t> list : {std::vector<char16_t>{}, std::vector<char16_t>{u'\0'},
                                     std::vector<char16_t>{u'\0', u'\0', u'\0'}}) {
    EXPECT_FALSE(RemoveToRecycleBin(list));
    // The call empties the list and frees its storage even when there was nothing to do.
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.capacity(), 0u);
  }
  EXPECT_FALSE(fs::exists(home_));
  EXPECT_TRUE(log.traces().empty());
}

// An empty entry between items is skipped. A name with a byte that is not valid UTF-8 is trashed
// under the same bytes, as its file under files/ shows.
TEST_F(RecycleBin, EveryItemUpToTheEndIsRecycledPastEmptyOnes) {
  const KorString a = Item(work_ + "/a.vjf");
  const KorString b = Item(work_ + "/b\xFF.vjf");  // not UTF-8 on disk
  const KorString c = Item(work_ + "/c.vjf");
  std::vector<char16_t> list = MultiString({a, KorString(), b});
  // The last item runs to the end of the array without its zero.
  list.insert(list.end(), c.view().begin(), c.view().end());
  test::LogCapture log;
  EXPECT_TRUE(RemoveToRecycleBin(list));
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.capacity(), 0u);
  for (const char* name : {"a.vjf", "b\xFF.vjf", "c.vjf"}) {
    EXPECT_FALSE(fs::exists(work_ + "/" + name)) << name;
    EXPECT_EQ(ReadFile(home_ + "/files/" + name), "x") << name;
  }
  EXPECT_TRUE(log.traces().empty());
}

// The missing first item fails with rc 2 and ENOENT, and the item after it is still trashed. One
// failure makes the overall result false.
TEST_F(RecycleBin, AMissingItemIsTracedAndStopsNothing) {
  const KorString a = Item(work_ + "/a.vjf");
  std::vector<char16_t> list = MultiString({FromNativePath(work_ + "/gone"), a});
  test::LogCapture log;
  const RecycleReport report = RemoveToRecycleBinReport(list);
  EXPECT_FALSE(report.result);
  ASSERT_EQ(report.items.size(), 2u);
  EXPECT_EQ(report.items[0].fate, RecycleFate::kFailed);
  EXPECT_EQ(report.items[0].rc, 2);
  EXPECT_EQ(report.items[1].fate, RecycleFate::kTrashed);
  EXPECT_EQ(log.traces(), std::vector<std::string>{"Remove to Recycle Bin rc = 2, err = " +
                                                   std::to_string(ENOENT)});
}

// With vol/'s trash spoiled, both a file and a whole folder tree from vol/ go to the home trash
// intact, without a single log entry.
TEST_F(RecycleBin, ItemsOfAFileSystemWithoutTrashGoToTheHomeTrash) {
  SpoilVolumeTrash();
  fs::create_directories(vol_ + "/folder/sub");
  WriteFile(vol_ + "/folder/sub/f", "f");
  std::vector<char16_t> list =
      MultiString({Item(vol_ + "/file.vjf"), FromNativePath(vol_ + "/folder")});
  test::LogCapture log;
  const RecycleReport report = RemoveToRecycleBinReport(list);
  EXPECT_TRUE(report.result);
  for (const RecycledItem& item : report.items)
    EXPECT_EQ(item.fate, RecycleFate::kTrashed);
  EXPECT_EQ(ReadFile(home_ + "/files/file.vjf"), "x");
  EXPECT_EQ(ReadFile(home_ + "/files/folder/sub/f"), "f");
  EXPECT_TRUE(log.entries().empty());
}

// Both trashes are unusable, so the three vol/ items are deleted outright, each traced with rc 1
// and ENOTDIR and logged as an error.
TEST_F(RecycleBin, OnlyItemsNoTrashAtAllCanTakeAreDeletedAndLogged) {
  SpoilVolumeTrash();
  // Nor can the home trash be made: its folder would be below a file.
  WriteFile(base_ + "/blocked", "file");
  env_.Set("XDG_DATA_HOME", base_ + "/blocked/data");
  const std::string userFiles = work_ + "/user files";
  WriteFile(userFiles + "/notes.txt", "keep me");
  fs::create_directories(vol_ + "/folder/sub");
  WriteFile(vol_ + "/folder/sub/f", "f");
  // Links inside and at the top of the deleted items point at the user's folder, to show that
  // deletion does not follow them.
  fs::create_symlink(userFiles, vol_ + "/folder/sub/into user files");
  fs::create_symlink(userFiles, vol_ + "/link");
  const KorString file = Item(vol_ + "/file.vjf");
  ASSERT_EQ(::chmod((vol_ + "/file.vjf").c_str(), 0444), 0);  // read-only: deleted all the same
  const KorString home = Item(work_ + "/home.vjf");
  std::vector<char16_t> list =
      MultiString({file, FromNativePath(vol_ + "/folder"), FromNativePath(vol_ + "/link"), home,
                   FromNativePath(vol_ + "/none")});
  test::LogCapture log;
  const RecycleReport report = RemoveToRecycleBinReport(list);
  ASSERT_EQ(report.items.size(), 5u);
  EXPECT_EQ(report.items[0].fate, RecycleFate::kDeleted);
  EXPECT_EQ(report.items[1].fate, RecycleFate::kDeleted);
  EXPECT_EQ(report.items[2].fate, RecycleFate::kDeleted);
  EXPECT_EQ(report.items[3].fate, RecycleFate::kFailed);  // the home trash's own: never deleted
  EXPECT_EQ(report.items[4].fate, RecycleFate::kFailed);  // nothing there: nothing deleted
  EXPECT_FALSE(report.result);
  for (const char* name : {"file.vjf", "folder", "link"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(vol_ + "/" + name))) << name;
  EXPECT_EQ(ReadFile(work_ + "/home.vjf"), "x");
  // Deleted as links: the user's files they led to are all there.
  EXPECT_EQ(ReadFile(userFiles + "/notes.txt"), "keep me");
  // The folder the links led to still holds its single file and nothing else.
  EXPECT_EQ(std::distance(fs::directory_iterator(userFiles), fs::directory_iterator()), 1);
  const std::string noTrash = "Remove to Recycle Bin rc = 1, err = " + std::to_string(ENOTDIR);
  const std::vector<std::string> traces = log.traces();
  ASSERT_EQ(traces.size(), 5u);
  EXPECT_EQ(traces[0], noTrash);
  EXPECT_EQ(traces[1], noTrash);
  EXPECT_EQ(traces[2], noTrash);
  // Only the prefix is checked, since the errno for this case is not fixed here.
  EXPECT_EQ(traces[3].rfind("Remove to Recycle Bin rc = 3, err = ", 0), 0u) << traces[3];
  EXPECT_EQ(traces[4], "Remove to Recycle Bin rc = 2, err = " + std::to_string(ENOENT));
  EXPECT_EQ(log.errors(), test::Sites({logsite::recycle_bin::kDeletedOutright,
                                       logsite::recycle_bin::kDeletedOutright,
                                       logsite::recycle_bin::kDeletedOutright}));
}

}  // namespace
}  // namespace kor
