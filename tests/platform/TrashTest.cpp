/*
 * Tests the trash end to end inside a temporary folder. The fixture points XDG_DATA_HOME there, so
 * the home trash is base_/data/Trash, and it can install a fake mount table under which vol/ is a
 * file system of its own. Tests call MoveToTrash and check the outcomes, the contents of files/
 * and info/, directorysizes and folder modes. The mount table, step hook and forced copying are
 * process-wide settings, so TearDown turns them off after every test. Percent encoding, info-file
 * parsing and directorysizes parsing are also tested alone.
 */
#include "platform/Trash.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ScopedEnv.h"
#include "TestSupport.h"

namespace kor::platform {
namespace {

namespace fs = std::filesystem;

// Whether every character of text matches its place in shape: '9' a digit, anything else itself.
bool Matches(const std::string& text, std::string_view shape) {
  // A differing length fails at once, so a shape also fixes the number of digits.
  if (text.size() != shape.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    // A '9' in shape accepts any ASCII digit, and any other character must match exactly:
    // "2026-01-02" matches "9999-99-99".
    if (shape[i] == '9' ? !digit : text[i] != shape[i]) return false;
  }
  return true;
}

// Whether text is one or more digits.
bool Digits(std::string_view text) {
  // Empty text is not digits. The check is used on the number fields of a directorysizes line.
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}
using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

// lstat does not follow links, so a link counts as existing even when what it names is gone.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

unsigned ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  // Keeps the permission, setuid, setgid and sticky bits and drops the file type. A failed lstat
  // is reported and gives 0.
  return st.st_mode & 07777;
}

// A home trash in a temporary folder, the items in w/, and a mount table that makes vol/ a file
// system of its own (the same disk really, so that renames into its trash work).
class Trash : public ::testing::Test {
 protected:
  // home_ is derived from base_, which is canonical, so the paths built here compare equal to the
  // paths the trash code stores.
  void SetUp() override {
    env_.Set("XDG_DATA_HOME", base_ + "/data");
    fs::create_directories(work_);
    fs::create_directories(vol_);
    home_ = base_ + "/data/Trash";
  }
  void TearDown() override {
    // An empty table name and a null hook are the "none" values.
    SetMountTable("");
    SetTrashStepHook(nullptr);
    SetAlwaysCopyAcross(false);
  }
  void UseMountTable() {
    const std::string table = base_ + "/mountinfo";
    // Both lines have device 254:0. The second mounts /elsewhere of it at vol_, so vol_ is a
    // separate mount, yet a rename from it into its own trash still works.
    WriteFile(table,
              "21 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
              "30 21 254:0 /elsewhere " +
                  vol_ + " rw,relatime shared:1 - ext4 /dev/vda rw\n");
    SetMountTable(table);
  }
  // Content defaults to "x"; the path is returned so it can go straight into MoveToTrash.
  std::string Item(const std::string& name, const std::string& bytes = "x") {
    const std::string path = work_ + "/" + name;
    WriteFile(path, bytes);
    return path;
  }
  std::optional<TrashInfo> InfoOf(const std::string& trash, const std::string& name) {
    // nullopt when the info file is missing or cannot be parsed.
    return ReadTrashInfo(ReadFile(trash + "/info/" + name + ".trashinfo"));
  }

  TempFolder root_;
  // base_ is built from root_, and work_ and vol_ from base_, so these fields depend on their
  // declaration order.
  std::string base_ = fs::canonical(root_.path()).string();
  std::string work_ = base_ + "/w";
  std::string vol_ = base_ + "/vol";
  std::string home_;
  test::ScopedEnv env_;
};

TEST(TrashEncoding, EveryByteButTheUnreservedIsEncodedAndComesBack) {
  // Letters, digits, '-', '_', '.', '~' and '/' stay. Space, '%' and newline become %20, %25 and
  // %0A, with uppercase hex.
  EXPECT_EQ(TrashPercentEncode("/home/x/a b%c\nd~_-.Z9"), "/home/x/a%20b%25c%0Ad~_-.Z9");
  EXPECT_EQ(TrashPercentEncode("\xC3\xA4\xFF"), "%C3%A4%FF");
  std::string all;
  for (int b = 0; b < 256; ++b)
    all.push_back(static_cast<char>(b));
  // All 256 byte values round-trip.
  EXPECT_EQ(TrashPercentDecode(TrashPercentEncode(all)), all);
  EXPECT_EQ(TrashPercentDecode("%c3%A4x"), "\xC3\xA4x");
  // A lone '%', a short escape or non-hex digits make the whole decode fail.
  for (const char* bad : {"%", "a%4", "%zz", "%4g"})
    EXPECT_EQ(TrashPercentDecode(bad), std::nullopt) << bad;
}

TEST(TrashReaders, InfoFilesAndDirectorySizes) {
  // Only keys in the [Trash Info] group count, so the Path in [Other] is ignored. Comments and
  // CRLF line ends are accepted.
  const auto info = ReadTrashInfo(
      "# comment\n[Other]\nPath=/no\n[Trash "
      "Info]\r\nPath=/a%20b\r\nDeletionDate=2026-01-02T03:04:05");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->path, "/a b");
  EXPECT_EQ(info->deletionDate, "2026-01-02T03:04:05");
  // Input fails without the group, without Path, with an undecodable Path or with an empty one; a
  // DeletionDate alone is not enough.
  for (const char* bad : {"Path=/x\n", "[Trash Info]\nDeletionDate=x\n", "[Trash Info]\nPath=%zz\n",
                          "[Trash Info]\nPath=\n"}) {
    EXPECT_EQ(ReadTrashInfo(bad), std::nullopt) << bad;
  }
  // A line needs "size mtime name": digit fields split by single spaces and a decodable, non-empty
  // name. Lines fail on a non-digit mtime, a leading space, an empty name, a name decoding to one
  // with a slash, "..", or a size too large for the field. Only 3 of 11 lines pass, and text keeps
  // each line as written.
  const auto lines = ReadDirectorySizes(
      "4096 1700000000 a%20b\nbad line\n12 x name\n 1 2 x\n8192 5 sub\n1 2 %zz\n3 4 \n"
      "1 2 a%2Fb\n1 2 ..\n99999999999999999999 1 big\n16 7 last");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].name, "a b");
  EXPECT_EQ(lines[0].size, 4096u);
  EXPECT_EQ(lines[0].mtime, 1700000000);
  EXPECT_EQ(lines[0].text, "4096 1700000000 a%20b");
  EXPECT_EQ(lines[1].name, "sub");
  EXPECT_EQ(lines[2].name, "last");
}

TEST(TrashFolders, HomeTrashFollowsXdgDataHome) {
  const std::string home = std::getenv("HOME");
  test::ScopedEnv env("XDG_DATA_HOME", "/data/x");
  EXPECT_EQ(HomeTrashFolder(), "/data/x/Trash");
  env.Set("XDG_DATA_HOME", "relative");
  // A relative XDG_DATA_HOME is ignored like an unset one.
  EXPECT_EQ(HomeTrashFolder(), home + "/.local/share/Trash");
  env.Unset("XDG_DATA_HOME");
  EXPECT_EQ(HomeTrashFolder(), home + "/.local/share/Trash");
}

TEST_F(Trash, HostileNamesEndWholeInTheTrashWithTheirPaths) {
  // The name is 250 + 4 = 254 bytes, and with ".trashinfo" its info file name would pass 255, so
  // it has to be cut.
  const std::string longName = [] {
    std::string s;
    for (int i = 0; i < 125; ++i)
      s += "\xC3\xA4";  // 250 bytes of two-byte letters
    return s + ".vjf";
  }();
  fs::create_directories(work_ + "/folder/sub");
  fs::create_directories(work_ + "/target");
  fs::create_directories(work_ + "/sub2");
  WriteFile(work_ + "/folder/sub/f", std::string(10000, 'f'));
  fs::create_symlink(work_ + "/target", work_ + "/linkdir");
  const std::vector<std::string> names = {"Site7.vjf", "a b%c\nd", "bad\xFF\xFE",
                                          longName,    "linkdir",  "folder"};
  std::vector<std::string> items;
  for (const std::string& name : names) {
    if (name != "linkdir" && name != "folder") Item(name, "content of " + name);
    items.push_back(work_ + "/" + name);
  }
  // The same name again, reached through "..".
  Item("sub2/Site7.vjf", "second");
  // The same base name, reached through "..", is stored as Site7_2.vjf, and its info Path is the
  // normalised w/sub2/Site7.vjf.
  items.push_back(work_ + "/folder/../sub2/Site7.vjf");

  const auto outcomes = MoveToTrash(items);
  ASSERT_EQ(outcomes.size(), items.size());
  std::vector<std::string> stored;
  for (std::size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(items[i]);
    ASSERT_EQ(outcomes[i].code, TrashCode::kTrashed) << outcomes[i].reason;
    EXPECT_EQ(outcomes[i].trashFolder, home_);
    stored.push_back(outcomes[i].name);
    EXPECT_FALSE(Exists(items[i]));
    EXPECT_TRUE(Exists(home_ + "/files/" + outcomes[i].name));
    // Every stored name leaves room for ".trashinfo" within a 255-byte file name.
    EXPECT_LE((outcomes[i].name + ".trashinfo").size(), 255u);
    const auto info = InfoOf(home_, outcomes[i].name);
    ASSERT_TRUE(info);
    EXPECT_TRUE(Matches(info->deletionDate, "9999-99-99T99:99:99")) << info->deletionDate;
    // Info files are made 0600.
    EXPECT_EQ(ModeOf(home_ + "/info/" + outcomes[i].name + ".trashinfo"), 0600u);
  }
  EXPECT_EQ(InfoOf(home_, "Site7.vjf")->path, work_ + "/Site7.vjf");
  EXPECT_EQ(ReadFile(home_ + "/files/Site7.vjf"), "content of Site7.vjf");
  EXPECT_EQ(InfoOf(home_, "Site7_2.vjf")->path, work_ + "/sub2/Site7.vjf");
  EXPECT_EQ(ReadFile(home_ + "/files/Site7_2.vjf"), "second");
  EXPECT_EQ(ReadFile(home_ + "/files/a b%c\nd"), "content of a b%c\nd");
  // The info file is exactly three lines: the group, Path with folder and name percent-encoded,
  // and DeletionDate.
  EXPECT_EQ(ReadFile(home_ + "/info/a b%c\nd.trashinfo"),
            "[Trash Info]\nPath=" + TrashPercentEncode(work_) +
                "/a%20b%25c%0Ad\nDeletionDate=" + InfoOf(home_, "a b%c\nd")->deletionDate + "\n");
  EXPECT_EQ(InfoOf(home_, "bad\xFF\xFE")->path, work_ + "/bad\xFF\xFE");
  // The long name is cut between letters, its extension kept.
  EXPECT_EQ(stored[3], longName.substr(0, 240) + ".vjf");
  EXPECT_EQ(InfoOf(home_, stored[3])->path, work_ + "/" + longName);
  // The link moved as a link; what it named stayed.
  EXPECT_TRUE(fs::is_symlink(home_ + "/files/linkdir"));
  EXPECT_TRUE(fs::is_directory(work_ + "/target"));
  EXPECT_EQ(ReadFile(home_ + "/files/folder/sub/f"), std::string(10000, 'f'));
  // Only the real folder is sized.
  const auto sizes = ReadDirectorySizes(ReadFile(home_ + "/directorysizes"));
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(sizes[0].name, "folder");
  EXPECT_EQ(sizes[0].size, DiskUsage(home_ + "/files/folder"));
  EXPECT_GE(sizes[0].size, 10000u);
  struct stat st {};
  ASSERT_EQ(::stat((home_ + "/info/folder.trashinfo").c_str(), &st), 0);
  // The line's mtime is that of the folder's info file.
  EXPECT_EQ(sizes[0].mtime, st.st_mtime);
  // The trash, files/ and info/ are all 0700.
  for (const char* folder : {"", "/files", "/info"})
    EXPECT_EQ(ModeOf(home_ + folder), 0700u) << folder;
}

TEST_F(Trash, CollidingNamesAreNumberedAndCutToFit) {
  std::vector<std::string> items;
  const std::string longStem(250, 'L');  // no room for a number without cutting
  // Each of the three folders holds the same three names, so the second and third of each name
  // collide.
  for (int i = 0; i < 3; ++i) {
    fs::create_directories(work_ + "/" + std::to_string(i));
    items.push_back(Item(std::to_string(i) + "/Site7.vjf"));
    items.push_back(Item(std::to_string(i) + "/" + longStem));
    items.push_back(Item(std::to_string(i) + "/.hidden"));
  }
  auto outcomes = MoveToTrash(items);
  std::vector<std::string> names;
  for (const auto& o : outcomes)
    names.push_back(o.name);
  // 245 + ".trashinfo" (10) = 255. "_2" takes two bytes, so the numbered stems are cut to 243.
  // Site7 is numbered before its extension, while ".hidden" and the L name have none, so the
  // number goes last.
  const std::string cut(245, 'L');
  EXPECT_EQ(names, (std::vector<std::string>{"Site7.vjf", cut, ".hidden", "Site7_2.vjf",
                                             cut.substr(0, 243) + "_2", ".hidden_2", "Site7_3.vjf",
                                             cut.substr(0, 243) + "_3", ".hidden_3"}));
  // A later call finds the next free name; an info file without its item holds its name too.
  WriteFile(home_ + "/info/Site7_4.vjf.trashinfo", "[Trash Info]\nPath=/elsewhere\n");
  // Site7_4 has only an info file and Site7_5 only an item. Both names count as taken, so the next
  // is _6, and the lone info file stays untouched.
  WriteFile(home_ + "/files/Site7_5.vjf", "orphan");
  outcomes = MoveToTrash({Item("Site7.vjf")});
  EXPECT_EQ(outcomes[0].name, "Site7_6.vjf");
  EXPECT_EQ(ReadFile(home_ + "/info/Site7_4.vjf.trashinfo"), "[Trash Info]\nPath=/elsewhere\n");
}

TEST_F(Trash, WhatCannotBeTrashedStaysWhereItWasWithoutAnInfoFile) {
  const std::string kept = Item("kept");
  fs::create_directories(home_ + "/files");
  const std::string inTrash = home_ + "/files/old";
  WriteFile(inTrash, "old");
  const auto outcomes = MoveToTrash(
      {work_ + "/missing", "", work_ + "/no/such/folder/x", base_ + "/data", inTrash, kept});
  EXPECT_EQ(outcomes[0].code, TrashCode::kNoSuchItem);
  EXPECT_EQ(outcomes[0].error, ENOENT);
  EXPECT_EQ(outcomes[1].code, TrashCode::kNoSuchItem);
  EXPECT_EQ(outcomes[2].code, TrashCode::kNoSuchItem);
  EXPECT_EQ(outcomes[3].code, TrashCode::kFailed);  // holds the trash
  EXPECT_EQ(outcomes[4].code, TrashCode::kFailed);  // is in it
  EXPECT_EQ(outcomes[5].code, TrashCode::kTrashed);
  EXPECT_TRUE(fs::is_directory(base_ + "/data/Trash"));
  EXPECT_EQ(ReadFile(inTrash), "old");
  std::vector<std::string> infos;
  for (const auto& e : fs::directory_iterator(home_ + "/info"))
    infos.push_back(e.path().filename().string());
  EXPECT_EQ(infos, std::vector<std::string>{"kept.trashinfo"});
}

// Another file system whose own trash cannot be used: a link in the place of its .Trash-UID
// leads into a folder of the user's files. Its items go to the home trash, copied across, never
// through the link; links among them are copied as links and what they name stays as it was.
// Run on a second real file system when there is one, and on vol/ with every move copied.
TEST_F(Trash, ItemsOfAFileSystemWithoutTrashAreCopiedIntoTheHomeTrash) {
  // forceCopy turns every move into a copy, so vol_, on the same disk, still goes down the copy
  // path. /dev/shm is added only when it is on another device than the temporary folder and is
  // writable.
  struct Setup {
    std::string folder;  // the other file system's top folder
    bool forceCopy;
  };
  std::vector<Setup> setups = {{vol_, true}};
  std::string shm = "/dev/shm/vfutils-test-XXXXXX";
  struct stat st {};
  struct stat here {};
  if (::stat("/dev/shm", &st) == 0 && ::stat(root_.path().c_str(), &here) == 0 &&
      st.st_dev != here.st_dev && ::access("/dev/shm", W_OK) == 0 && ::mkdtemp(shm.data())) {
    setups.push_back({shm, false});
  }
  const std::string uid = std::to_string(::geteuid());
  const std::string userFiles = work_ + "/user files";
  WriteFile(userFiles + "/notes.txt", "keep me");
  for (const Setup& setup : setups) {
    SCOPED_TRACE(setup.folder);
    fs::remove_all(home_);
    const std::string top = setup.folder;
    WriteFile(base_ + "/mountinfo", "21 1 254:0 / / rw - ext4 /dev/vda rw\n30 21 0:9 / " + top +
                                        " rw - tmpfs tmpfs rw\n");
    SetMountTable(base_ + "/mountinfo");
    SetAlwaysCopyAcross(setup.forceCopy);
    // The link takes the place of the file system's .Trash-UID; the test expects it not to be
    // used.
    fs::create_symlink(userFiles, top + "/.Trash-" + uid);

    WriteFile(top + "/job.vjf", "job");
    ASSERT_EQ(::chmod((top + "/job.vjf").c_str(), 0640), 0);
    // Access time, then modification time, with nanoseconds; the copy must keep the modification
    // time to the nanosecond.
    const struct timespec old[2] = {{1000000000, 5}, {1200000000, 7}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (top + "/job.vjf").c_str(), old, 0), 0);
    WriteFile(top + "/tree/sub/deep.txt", std::string(200000, 'd'));
    ASSERT_EQ(::mkfifo((top + "/tree/pipe").c_str(), 0600), 0);
    fs::create_symlink(userFiles, top + "/tree/into user files");
    ASSERT_EQ(::chmod((top + "/tree/sub").c_str(), 0750), 0);
    fs::create_symlink(userFiles, top + "/link");

    // TrashFolderFor already names the home trash before anything moves.
    EXPECT_EQ(TrashFolderFor(top + "/job.vjf").value(), home_);
    const auto outcomes = MoveToTrash({top + "/job.vjf", top + "/tree", top + "/link"});
    for (const TrashOutcome& outcome : outcomes) {
      ASSERT_EQ(outcome.code, TrashCode::kTrashed) << outcome.reason;
      EXPECT_EQ(outcome.trashFolder, home_);
      // copied reports that the item went by copy and removal rather than by rename.
      EXPECT_TRUE(outcome.copied);
    }
    for (const char* name : {"job.vjf", "tree", "link"}) {
      EXPECT_FALSE(Exists(top + "/" + name)) << name;
      EXPECT_EQ(InfoOf(home_, name)->path, top + "/" + name);
    }
    const std::string files = home_ + "/files/";
    EXPECT_EQ(ReadFile(files + "job.vjf"), "job");
    EXPECT_EQ(ModeOf(files + "job.vjf"), 0640u);
    ASSERT_EQ(::stat((files + "job.vjf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 7);
    EXPECT_EQ(ReadFile(files + "tree/sub/deep.txt"), std::string(200000, 'd'));
    EXPECT_EQ(ModeOf(files + "tree/sub"), 0750u);
    // The fifo is made again as a fifo, not read.
    EXPECT_TRUE(fs::is_fifo(files + "tree/pipe"));
    EXPECT_EQ(fs::read_symlink(files + "tree/into user files"), userFiles);
    EXPECT_EQ(fs::read_symlink(files + "link"), userFiles);
    const auto sizes = ReadDirectorySizes(ReadFile(home_ + "/directorysizes"));
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0].name, "tree");
    // Nothing half-made is left beside files/ and info/.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(home_))
      left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    // No partial copy is left at the top of the home trash.
    EXPECT_EQ(left, (std::vector<std::string>{"directorysizes", "files", "info"}));
    // The user's files behind the links are as they were, nothing added to them.
    EXPECT_EQ(ReadFile(userFiles + "/notes.txt"), "keep me");
    EXPECT_EQ(std::distance(fs::directory_iterator(userFiles), fs::directory_iterator()), 1);
  }
  SetAlwaysCopyAcross(false);
  if (setups.size() > 1) fs::remove_all(shm);
}

// A copy that died midway left its partial copy beside files/: the next copy removes it, while
// one of a copy still running stays.
TEST_F(Trash, PartialCopiesOfCopiesThatDiedAreRemoved) {
  // A file named .Trash-UID leaves vol_ without a usable trash of its own, so the item is copied
  // into the home trash.
  UseMountTable();
  SetAlwaysCopyAcross(true);
  WriteFile(vol_ + "/.Trash-" + std::to_string(::geteuid()), "no trash");
  // Partial copies are named .partial-<pid>-<n>. A dead pid's copy is removed, and one named for
  // this test's parent process, which is running, stays. A name whose pid part is not a number is
  // not a partial copy.
  const std::string dead = home_ + "/.partial-" + std::to_string(test::DeadPid()) + "-0";
  const std::string running = home_ + "/.partial-" + std::to_string(::getppid()) + "-0";
  WriteFile(dead + "/half/a.txt", "a");
  WriteFile(running, "b");
  WriteFile(home_ + "/.partial-x-1", "not of a copy");
  WriteFile(vol_ + "/item", "item");
  // The stale copy is cleared during this copy into the same trash.
  ASSERT_EQ(MoveToTrash({vol_ + "/item"})[0].code, TrashCode::kTrashed);
  SetAlwaysCopyAcross(false);
  EXPECT_FALSE(Exists(dead));
  EXPECT_EQ(ReadFile(running), "b");
  EXPECT_EQ(ReadFile(home_ + "/.partial-x-1"), "not of a copy");
}

TEST_F(Trash, AFailedCopyIsRemovedAndLeavesTheItemWithoutAnInfoFile) {
  UseMountTable();
  SetAlwaysCopyAcross(true);
  WriteFile(vol_ + "/.Trash-" + std::to_string(::geteuid()), "no trash");
  WriteFile(vol_ + "/folder/a.txt", "a");
  // A socket is no file that can be copied.
  const std::string socket = vol_ + "/folder/socket";
  // bind makes the socket file at the path; the file stays after the descriptor is closed.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket.size(), sizeof address.sun_path) << "the test folder's path is too long";
  std::strcpy(address.sun_path, socket.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
  // The copy stops at the socket with EOPNOTSUPP, and the reason names its path. The half copy is
  // removed, and the original is left whole.
  const auto outcomes = MoveToTrash({vol_ + "/folder"});
  SetAlwaysCopyAcross(false);
  EXPECT_EQ(outcomes[0].code, TrashCode::kFailed);
  EXPECT_EQ(outcomes[0].error, EOPNOTSUPP);
  EXPECT_NE(outcomes[0].reason.find(socket), std::string::npos) << outcomes[0].reason;
  EXPECT_EQ(ReadFile(vol_ + "/folder/a.txt"), "a");
  EXPECT_TRUE(Exists(socket));
  EXPECT_TRUE(fs::is_empty(home_ + "/info"));
  EXPECT_TRUE(fs::is_empty(home_ + "/files"));
  // Only files/ and info/ remain: no partial copy and no directorysizes.
  EXPECT_EQ(std::distance(fs::directory_iterator(home_), fs::directory_iterator()), 2);
}

TEST_F(Trash, OtherFileSystemsUseTheirTopFolderTrash) {
  UseMountTable();
  const std::string uid = std::to_string(::geteuid());
  fs::create_directories(vol_ + "/jobs");
  const std::string item = vol_ + "/jobs/a b.vjf";
  WriteFile(item, "job");
  // vol_ gets its own .Trash-UID, made 0700 on first use.
  EXPECT_EQ(TrashFolderFor(item).value(), vol_ + "/.Trash-" + uid);
  EXPECT_FALSE(Exists(vol_ + "/.Trash-" + uid));  // asking makes nothing
  auto outcomes = MoveToTrash({item});
  ASSERT_EQ(outcomes[0].code, TrashCode::kTrashed) << outcomes[0].reason;
  const std::string own = vol_ + "/.Trash-" + uid;
  EXPECT_EQ(outcomes[0].trashFolder, own);
  EXPECT_EQ(ModeOf(own), 0700u);
  // Info paths in a top-folder trash are relative to that top folder.
  EXPECT_EQ(InfoOf(own, "a b.vjf")->path, "jobs/a b.vjf");
  EXPECT_EQ(ReadFile(own + "/files/a b.vjf"), "job");

  // An administrator's .Trash with the sticky bit takes the user's folder in it.
  fs::create_directories(vol_ + "/.Trash");
  // A world-writable .Trash with the sticky bit is used through a per-user subfolder named by the
  // uid, ahead of .Trash-UID.
  ASSERT_EQ(::chmod((vol_ + "/.Trash").c_str(), 01777), 0);
  WriteFile(item, "job 2");
  outcomes = MoveToTrash({item});
  ASSERT_EQ(outcomes[0].code, TrashCode::kTrashed) << outcomes[0].reason;
  EXPECT_EQ(outcomes[0].trashFolder, vol_ + "/.Trash/" + uid);
  EXPECT_EQ(InfoOf(vol_ + "/.Trash/" + uid, "a b.vjf")->path, "jobs/a b.vjf");
  // Without the sticky bit (or as a link) it is not trusted.
  ASSERT_EQ(::chmod((vol_ + "/.Trash").c_str(), 0777), 0);
  WriteFile(item, "job 3");
  // Without the sticky bit, .Trash-UID, left over from the first move, is used again.
  ASSERT_TRUE(TrashFolderFor(item));
  EXPECT_EQ(TrashFolderFor(item).value(), own);
  EXPECT_EQ(MoveToTrash({item})[0].trashFolder, own);
}

// The copy reached the trash but part of the original cannot go: nothing is lost, the copy keeps
// its info file and the failure names what stayed.
TEST_F(Trash, ACopyWhoseOriginalCannotBeRemovedStaysInTheTrash) {
  // Skipped where a 0500 folder would not stop this process from removing its files.
  if (!test::PermissionsBind()) GTEST_SKIP() << "permissions do not bind this process";
  UseMountTable();
  SetAlwaysCopyAcross(true);
  WriteFile(vol_ + "/.Trash-" + std::to_string(::geteuid()), "no trash");
  WriteFile(vol_ + "/folder/a.txt", "a");
  WriteFile(vol_ + "/folder/locked/b.txt", "b");
  // The copy of locked completes, but b.txt cannot be removed from the 0500 original.
  ASSERT_EQ(::chmod((vol_ + "/folder/locked").c_str(), 0500), 0);
  const auto outcomes = MoveToTrash({vol_ + "/folder"});
  ::chmod((vol_ + "/folder/locked").c_str(), 0700);
  ::chmod((home_ + "/files/folder/locked").c_str(), 0700);
  // Modes are copied, so the copy of locked was 0500 too. Both were given 0700 again just above so
  // the temporary tree can be removed.
  EXPECT_EQ(outcomes[0].code, TrashCode::kFailed);
  // The failure keeps its name "folder", and the copy keeps its info file.
  EXPECT_EQ(outcomes[0].error, EACCES);
  EXPECT_EQ(outcomes[0].name, "folder");
  EXPECT_NE(outcomes[0].reason.find(vol_ + "/folder/locked/b.txt"), std::string::npos)
      << outcomes[0].reason;
  EXPECT_EQ(ReadFile(home_ + "/files/folder/a.txt"), "a");
  EXPECT_EQ(ReadFile(home_ + "/files/folder/locked/b.txt"), "b");
  EXPECT_EQ(InfoOf(home_, "folder")->path, vol_ + "/folder");
  EXPECT_EQ(ReadFile(vol_ + "/folder/locked/b.txt"), "b");
}

// Whatever holds the name of a file system's trash that is not the user's own private folder is
// never used: its items go to the home trash, and nothing reaches what the name leads to.
TEST_F(Trash, ATopFolderTrashThatIsNotTheUsersOwnIsNeverUsed) {
  UseMountTable();
  SetAlwaysCopyAcross(true);
  const std::string own = vol_ + "/.Trash-" + std::to_string(::geteuid());
  const std::string userFiles = work_ + "/user files";
  WriteFile(userFiles + "/notes.txt", "keep me");
  // Five ways the .Trash-UID name can hold something other than the user's private folder.
  enum class Kind { kFile, kLink, kOpenFolder, kOthersFolder, kLinkedFiles };
  for (const Kind kind :
       {Kind::kFile, Kind::kLink, Kind::kOpenFolder, Kind::kOthersFolder, Kind::kLinkedFiles}) {
    SCOPED_TRACE(static_cast<int>(kind));
    fs::remove_all(own);
    fs::remove_all(home_);
    switch (kind) {
      case Kind::kFile:
        WriteFile(own, "not a folder");
        break;
      case Kind::kLink:
        fs::create_symlink(userFiles, own);
        break;
      case Kind::kOpenFolder:  // anyone may put things in it
        fs::create_directories(own);
        ASSERT_EQ(::chmod(own.c_str(), 0777), 0);
        break;
      case Kind::kOthersFolder:  // made first by another user of the file system
        // Changing a folder's owner needs root, so that case runs only as root.
        if (::geteuid() != 0) continue;
        fs::create_directories(own + "/files");
        fs::create_directories(own + "/info");
        ASSERT_EQ(::chmod(own.c_str(), 0700), 0);
        for (const char* folder : {"/files", "/info", ""})
          ASSERT_EQ(::chown((own + folder).c_str(), 65534, 65534), 0);
        break;
      case Kind::kLinkedFiles:  // the user's own, but files/ leads elsewhere
        fs::create_directories(own + "/info");
        ASSERT_EQ(::chmod(own.c_str(), 0700), 0);
        fs::create_symlink(userFiles, own + "/files");
        break;
    }
    const std::string item = vol_ + "/x";
    WriteFile(item, "x");
    // The home trash is chosen in every case.
    EXPECT_EQ(TrashFolderFor(item).value(), home_);
    const auto outcomes = MoveToTrash({item});
    ASSERT_EQ(outcomes[0].code, TrashCode::kTrashed) << outcomes[0].reason;
    EXPECT_EQ(outcomes[0].trashFolder, home_);
    EXPECT_EQ(ReadFile(home_ + "/files/x"), "x");
    EXPECT_FALSE(Exists(item));
    EXPECT_EQ(ReadFile(userFiles + "/notes.txt"), "keep me");
    EXPECT_EQ(std::distance(fs::directory_iterator(userFiles), fs::directory_iterator()), 1);
    if (kind == Kind::kOthersFolder) {
      // The owner is given back so remove_all can clear the folder next round; its files/ and
      // info/ must still be empty.
      ASSERT_EQ(::chown(own.c_str(), ::geteuid(), ::getegid()), 0);  // to be removed again
      EXPECT_TRUE(fs::is_empty(own + "/files"));
      EXPECT_TRUE(fs::is_empty(own + "/info"));
    }
  }
  SetAlwaysCopyAcross(false);
}

TEST_F(Trash, DirectorySizesKeepsTheLinesOfFoldersStillInTheTrash) {
  fs::create_directories(home_ + "/files/kept");
  fs::create_directories(home_ + "/info");
  WriteFile(home_ + "/files/plain", "");
  WriteFile(home_ + "/directorysizes",
            "4096 1 kept\n4096 2 gone\nnot a line\n8 3 plain\n4096 4 ..%2Fw\n");
  fs::create_directories(work_ + "/new folder");
  const auto outcomes = MoveToTrash({work_ + "/new folder"});
  ASSERT_EQ(outcomes[0].code, TrashCode::kTrashed);
  const std::string text = ReadFile(home_ + "/directorysizes");
  ASSERT_TRUE(text.starts_with("4096 1 kept\n")) << text;
  const std::string_view added =
      std::string_view(text).substr(std::string_view("4096 1 kept\n").size());
  // The added line is size, space, mtime and the encoded name. Its numbers vary, so only their
  // being digits is checked.
  const std::size_t blank = added.find(' ');
  EXPECT_TRUE(added.ends_with(" new%20folder\n") && blank != std::string_view::npos &&
              Digits(added.substr(0, blank)) &&
              Digits(added.substr(blank + 1, added.size() - blank - 1 -
                                                 std::string_view(" new%20folder\n").size())))
      << text;
}

}  // namespace
}  // namespace kor::platform
