/*
 * Exercises the file helpers of korutils: the whole-file writer, which replaces a file through a
 * temporary named "<name>.tmp-<pid>-<n>" and keeps the old file's mode; copying; removal of stale
 * temporaries; wildcard search; folder creation and deletion; the KorFile handle class; the
 * whole-file readers and their failure reasons; and the mapping between native path bytes and
 * KorString. Each fixture test works in its own TempFolder and lists its contents at the end, so a
 * leftover temporary or a link replaced by a regular file shows up as a mismatch. The
 * injected-fault test builds only when VFUTILS_TEST_SEAMS is defined.
 */
#include "korutils/Files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"
#ifdef VFUTILS_TEST_SEAMS
#include "korutils/FileFault.h"
#endif
#include "korutils/Ini.h"
#include "korutils/ReadError.h"
#include "korutils/Xml.h"
#include "korutils/Zip.h"

namespace kor {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

// Masking with 07777 keeps the permission bits plus setuid, setgid and sticky and drops the
// file-type bits, so a regular file with mode 0640 compares equal to 0640; a failed stat is
// reported and yields 0.
unsigned ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Sorted so that comparisons with literal lists do not depend on directory order; any temporary
// left behind by a writer would appear among these names.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Each test gets a fresh TempFolder as dir_.
class Files : public ::testing::Test {
 protected:
  TempFolder dir_;
};

TEST_F(Files, WholeFileWriteKeepsTheModeOfTheFileItReplaces) {
  const std::string path = dir_ / "settings.ini";
  WriteFile(path, "old");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(WriteWholeFile(KorString(path), "new contents"));
  EXPECT_EQ(ReadFile(path), "new contents");
  EXPECT_EQ(ModeOf(path), 0640u);
  // Only the target is left, so the temporary used for the replacement did not remain.
  EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"settings.ini"});
}

TEST_F(Files, NewSecretIsPrivateFromTheStart) {
  const std::string path = dir_ / "xTxkey";
  // The third argument gives the mode of the newly created file.
  ASSERT_TRUE(WriteWholeFile(KorString(path), "secret", 0600));
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_EQ(ReadFile(path), "secret");
}

TEST_F(Files, SecretReplacingAWiderFileGetsTheRequestedMode) {
  const std::string path = dir_ / "123xTx";
  WriteFile(path, "old");
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  const mode_t previous = ::umask(0);  // not even a permissive umask widens it
  const bool written = WriteWholeFileWithMode(KorString(path), "secret", 0600);
  ::umask(previous);
  // The umask is restored before the assertion, because a failing ASSERT returns at once and would
  // leave umask 0 for the tests that follow.
  ASSERT_TRUE(written);
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_EQ(ReadFile(path), "secret");
  EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"123xTx"});
}

TEST_F(Files, WholeFileWriteFollowsASymbolicLinkAndKeepsIt) {
  fs::create_directories(dir_ / "real");
  WriteFile(dir_ / "real/data.xml", "old");
  fs::create_symlink("real/data.xml", dir_ / "link.xml");
  ASSERT_TRUE(WriteWholeFile(KorString(dir_ / "link.xml"), "new"));
  // The link is written through rather than replaced by a regular file: it stays a link and its
  // target receives the new bytes.
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.xml"));
  EXPECT_EQ(ReadFile(dir_ / "real/data.xml"), "new");
  // A dangling link: the file it names is created.
  fs::create_symlink("real/created.xml", dir_ / "dangling.xml");
  ASSERT_TRUE(WriteWholeFile(KorString(dir_ / "dangling.xml"), "made"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "dangling.xml"));
  // The link's relative target is resolved from the link's folder, so the new file appears under
  // dir_/real.
  EXPECT_EQ(ReadFile(dir_ / "real/created.xml"), "made");
}

TEST_F(Files, ASymbolicLinkLoopAtTheTargetIsAFailureAndStays) {
  fs::create_symlink("loop.ini", dir_ / "loop.ini");
  fs::create_symlink("b.ini", dir_ / "a.ini");
  fs::create_symlink("a.ini", dir_ / "b.ini");
  fs::create_symlink("a.ini", dir_ / "into.ini");  // a link into the loop
  for (const char* name : {"loop.ini", "a.ini", "into.ini"}) {
    // A self-link, a two-link cycle and a link into that cycle all fail for writing and for
    // copying onto themselves.
    EXPECT_FALSE(WriteWholeFile(KorString(dir_ / name), "new")) << name;
    EXPECT_FALSE(CopyFile(KorString(dir_ / name), KorString(dir_ / name), false)) << name;
  }
  fs::create_directories(dir_ / "real");
  WriteFile(dir_ / "real/source.ini", "source");
  // Copying a real source onto a link inside the loop fails as well.
  EXPECT_FALSE(CopyFile(KorString(dir_ / "real/source.ini"), KorString(dir_ / "a.ini"), false));
  // No temporary is left and no link has been turned into a regular file.
  EXPECT_EQ(Names(dir_.path()),
            (std::vector<std::string>{"a.ini", "b.ini", "into.ini", "loop.ini", "real"}));
  for (const char* name : {"loop.ini", "a.ini", "b.ini", "into.ini"})
    EXPECT_TRUE(fs::is_symlink(dir_ / name)) << name;
}

#ifdef VFUTILS_TEST_SEAMS
// The injected faults fail the writers as a full or failing disk does, and end with kNone.
TEST_F(Files, InjectedDiskFaultsFailTheWritesAndLeaveTheOldFile) {
  const std::string path = dir_ / "settings.ini";
  WriteFile(path, "old");
  const struct {
    detail::FileFault fault;
    std::int64_t budget;
    int error;
  } cases[] = {{detail::FileFault::kNoSpace, 0, ENOSPC},
               {detail::FileFault::kNoSpace, 100, ENOSPC},
               {detail::FileFault::kIoError, 5, EIO},
               {detail::FileFault::kSyncError, 0, EIO}};
  for (const auto& c : cases) {
    // Each case arms one fault with a byte budget, and the writer must fail with the errno listed
    // for it.
    detail::SetFileFault(c.fault, c.budget);
    // errno is cleared first, so the comparison sees the value the failed write left and not an
    // earlier one.
    errno = 0;
    EXPECT_FALSE(WriteWholeFile(KorString(path), std::string(4096, 'n')));
    EXPECT_EQ(errno, c.error);
    EXPECT_FALSE(CopyFile(KorString(path), KorString(dir_ / "copy.ini"), false));
    KorFile file;
    ASSERT_TRUE(file.Open(KorString(dir_ / "raw.dat"), KorFile::kWrite | KorFile::kCreate));
    // The && chain stops at the first failing call, so wrote is false whichever of Write, WriteAt
    // or Sync the fault hits.
    const bool wrote = file.Write("0123456789", 10) && file.WriteAt(0, "ab", 2) && file.Sync();
    EXPECT_FALSE(wrote);
    (void)file.Close();  // still under the fault
    // The fault is cleared before the checks, so the reads below run without it.
    detail::SetFileFault(detail::FileFault::kNone);
    EXPECT_EQ(ReadFile(path), "old");
    // The copy target never appeared; raw.dat is then removed so that the next case creates it
    // anew.
    EXPECT_EQ(Names(dir_.path()), (std::vector<std::string>{"raw.dat", "settings.ini"}));
    std::filesystem::remove(dir_ / "raw.dat");
  }
  // A budget lets exactly that many bytes through.
  detail::SetFileFault(detail::FileFault::kNoSpace, 4);
  KorFile file;
  ASSERT_TRUE(file.Open(KorString(dir_ / "raw.dat"), KorFile::kWrite | KorFile::kCreate));
  // With a budget of 4 only "0123" reaches the file and Write reports failure.
  EXPECT_FALSE(file.Write("0123456789", 10));
  detail::SetFileFault(detail::FileFault::kNone);
  EXPECT_TRUE(file.Write("!", 1));
  EXPECT_TRUE(file.Close());
  // Once the fault is cleared, "!" lands right after the four bytes that got through, giving
  // "0123!".
  EXPECT_EQ(ReadFile(dir_ / "raw.dat"), "0123!");
}
#endif

TEST_F(Files, FailedWriteInAReadOnlyFolderLeavesTheOldFileAndNoTemporary) {
  // Skipped where permission bits do not stop this process, as for root.
  if (!test::PermissionsBind()) GTEST_SKIP() << "permissions do not bind this process";
  const std::string path = dir_ / "locked/job.ini";
  WriteFile(path, "old");
  // With mode 0555 no temporary can be created in the folder, so the replacement cannot take
  // place.
  ASSERT_EQ(::chmod((dir_ / "locked").c_str(), 0555), 0);
  EXPECT_FALSE(WriteWholeFile(KorString(path), "new"));
  ::chmod((dir_ / "locked").c_str(), 0755);
  EXPECT_EQ(ReadFile(path), "old");
  // The folder's mode is restored first; afterwards only the old file is found, with its old
  // contents.
  EXPECT_EQ(Names(dir_ / "locked"), std::vector<std::string>{"job.ini"});
}

TEST_F(Files, ShortWriteLeavesTheOldFileAndNoTemporary) {
  // A file-size limit makes write() stop short, as a full disk does.
  const std::string path = dir_ / "big.dat";
  WriteFile(path, "old");
  // Forked so that the file-size limit binds only the child; the child's exit status carries the
  // result back.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // SIGXFSZ is ignored, so going past the 1024-byte limit makes write() return an error instead
    // of killing the child.
    const rlimit limit{1024, 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // 64 KiB against a 1024-byte limit: the write is cut short. The exit code is inverted, 0
    // meaning the failure was reported.
    const bool written = WriteWholeFile(KorString(path), std::string(64 * 1024, 'x'));
    ::_exit(written ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the short write was reported as success";
  EXPECT_EQ(ReadFile(path), "old");
  EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"big.dat"});
}

TEST_F(Files, NextSaveRemovesOnlyStaleTemporariesOfTheSameFile) {
  // A temporary named with the pid of a process that no longer runs is stale and goes on the next
  // save of the same file.
  const std::string stale = "job.ini.tmp-" + std::to_string(test::DeadPid()) + "-3";
  const std::string own = "job.ini.tmp-" + std::to_string(::getpid()) + "-99";
  // Kept: a suffix that is not pid-dash-number, a pid field holding a non-digit, a temporary of
  // this still-running process, and one belonging to another file.
  const std::vector<std::string> kept = {"job.ini.tmp-notes", "job.ini.tmp-12x-1", own,
                                         "other.ini.tmp-1-1"};
  WriteFile(dir_ / stale, "half");
  for (const auto& name : kept)
    WriteFile(dir_ / name, "keep");
  ASSERT_TRUE(WriteWholeFile(KorString(dir_ / "job.ini"), "saved"));
  std::vector<std::string> want = kept;
  want.push_back("job.ini");
  std::sort(want.begin(), want.end());
  EXPECT_EQ(Names(dir_.path()), want);
}

// For writers that save under a new name each time: the leftovers of every matching name go.
TEST_F(Files, StaleTemporariesOfAFamilyOfNamesAreRemoved) {
  const std::string dead = std::to_string(test::DeadPid());
  const std::vector<std::string> gone = {"12xTx.tmp-" + dead + "-0", "7XTX.tmp-" + dead + "-4"};
  const std::vector<std::string> kept = {
      "12xTx",
      "12xTx.tmp-" + std::to_string(::getpid()) + "-1",  // a save of this process, still running
      "job.ini.tmp-" + dead + "-1",                      // another family
      "12xTx.tmp-notes", ".tmp-" + dead + "-1"};
  for (const auto& name : gone)
    WriteFile(dir_ / name, "half");
  for (const auto& name : kept)
    WriteFile(dir_ / name, "keep");
  // The pattern is matched against base names ignoring case, so "7XTX" is covered by "*xTx"; a
  // temporary with an empty base name stays.
  RemoveStaleTemporaries(dir_.kpath(), u"*xTx");
  std::vector<std::string> want = kept;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(Names(dir_.path()), want);
  RemoveStaleTemporaries(KorString(dir_ / "missing"), u"*");  // nothing to do, no failure
}

TEST_F(Files, FindFilesMatchesWildcardsIgnoringCase) {
  for (const char* name :
       {"Alpha.TXT", "beta.txt", "ÄRGER.txt", "gamma.dat", "noext", "bad\xFF.txt", "x😀.txt"}) {
    WriteFile(dir_ / name, "12345");
  }
  // A folder with a matching name must be listed as well.
  fs::create_directories(dir_ / "Sub.txt");
  struct Case {
    std::u16string_view pattern;
    std::vector<std::u16string_view> want;
  };
  // Results are ordered by UTF-16 code unit, so uppercase ASCII sorts before lowercase and
  // "ÄRGER.txt" (U+00C4) comes last; the 0xFF byte appears as U+FFFD. "?" takes one whole
  // character, so "x?.txt" matches the emoji, which is two code units, and "*.*" also matches
  // "noext", a name without a dot.
  const Case cases[] = {
      {u"*.txt",
       {u"Alpha.TXT", u"Sub.txt", u"bad\uFFFD.txt", u"beta.txt", u"x😀.txt", u"ÄRGER.txt"}},
      {u"ä*", {u"ÄRGER.txt"}},
      {u"?ETA.*", {u"beta.txt"}},
      {u"BAD?.TXT", {u"bad\uFFFD.txt"}},
      {u"x?.txt", {u"x😀.txt"}},
      {u"*.*",
       {u"Alpha.TXT", u"Sub.txt", u"bad\uFFFD.txt", u"beta.txt", u"gamma.dat", u"noext", u"x😀.txt",
        u"ÄRGER.txt"}},
      {u"*a*a*", {u"Alpha.TXT", u"gamma.dat"}},
      {u"nothing*", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(KorString(c.pattern).ToUtf8());
    const auto found = FindFiles(dir_.kpath(), c.pattern);
    std::vector<std::u16string_view> names;
    for (const auto& r : found)
      names.push_back(r.name.view());
    EXPECT_EQ(names, c.want);
  }
  // Case is ignored in both directions: "sub.TXT" finds "Sub.txt", which is reported as a folder.
  const auto sub = FindFiles(dir_.kpath(), u"sub.TXT");
  ASSERT_EQ(sub.size(), 1u);
  EXPECT_TRUE(sub[0].isFolder);
  const auto beta = FindFiles(dir_.kpath(), u"beta.txt");
  ASSERT_EQ(beta.size(), 1u);
  EXPECT_FALSE(beta[0].isFolder);
  // size is the file's byte count, the five bytes written above.
  EXPECT_EQ(beta[0].size, 5);
  // A missing folder yields an empty list, not an error.
  EXPECT_TRUE(FindFiles(KorString(dir_ / "missing"), u"*").empty());
}

TEST(MatchesPattern, BacktracksWithoutBlowingUp) {
  // 5000 'a's against five stars with no final 'b': a matcher that tried every way of splitting
  // the name among the stars would not finish in reasonable time.
  const std::u16string longName(5000, u'a');
  EXPECT_FALSE(MatchesPattern(longName, u"*a*a*a*a*a*b"));
  EXPECT_TRUE(MatchesPattern(longName + u"b", u"*a*a*a*a*a*b"));
  // A star matches the empty name but "?" needs one character; a pattern must cover the whole
  // name, so "ab" does not match "abc".
  EXPECT_TRUE(MatchesPattern(u"", u"*"));
  EXPECT_FALSE(MatchesPattern(u"", u"?"));
  EXPECT_TRUE(MatchesPattern(u"STRASSE.txt", u"strasse.*"));
  EXPECT_FALSE(MatchesPattern(u"abc", u"ab"));
}

TEST_F(Files, CopyFileHonoursFailIfExists) {
  WriteFile(dir_ / "source.job", "source");
  ASSERT_EQ(::chmod((dir_ / "source.job").c_str(), 0640), 0);
  WriteFile(dir_ / "target.job", "target");
  // With failIfExists true an existing target stays as it was; with false it is overwritten.
  EXPECT_FALSE(CopyFile(KorString(dir_ / "source.job"), KorString(dir_ / "target.job"), true));
  EXPECT_EQ(ReadFile(dir_ / "target.job"), "target");
  EXPECT_TRUE(CopyFile(KorString(dir_ / "source.job"), KorString(dir_ / "target.job"), false));
  EXPECT_EQ(ReadFile(dir_ / "target.job"), "source");
  EXPECT_TRUE(CopyFile(KorString(dir_ / "source.job"), KorString(dir_ / "new.job"), true));
  EXPECT_EQ(ReadFile(dir_ / "new.job"), "source");
  // The new copy carries the source's owner bits: 0640 masked with 0700 gives 0600.
  EXPECT_EQ(ModeOf(dir_ / "new.job") & 0700, 0600u);
  EXPECT_FALSE(CopyFile(KorString(dir_ / "missing.job"), KorString(dir_ / "x.job"), false));
  // A missing source and a folder as source both fail and leave no target behind.
  EXPECT_FALSE(CopyFile(dir_.kpath(), KorString(dir_ / "folder-copy"), false));
  EXPECT_EQ(Names(dir_.path()), (std::vector<std::string>{"new.job", "source.job", "target.job"}));
}

TEST_F(Files, FoldersAreCreatedAndDeletedWhole) {
  const std::string deep = dir_ / "a/b/c";
  // The intermediate folders a and b are created along the way.
  EXPECT_TRUE(CreateFolder(KorString(deep)));
  EXPECT_TRUE(FolderExists(KorString(deep)));
  WriteFile(dir_ / "a/b/c/file.txt", "x");
  WriteFile(dir_ / "a/top.txt", "y");
  // top.txt is read-only, which does not stop DeleteFolder from removing it with its folder.
  ASSERT_EQ(::chmod((dir_ / "a/top.txt").c_str(), 0444), 0);
  EXPECT_FALSE(CreateFolder(KorString(dir_ / "a/top.txt/below")));  // a file is in the way
  // A link to a folder is not a folder to delete, and what it names survives.
  fs::create_symlink(dir_ / "a", dir_ / "link");
  // DeleteFolder refuses a link to a folder and deletes nothing through it.
  EXPECT_FALSE(DeleteFolder(KorString(dir_ / "link")));
  EXPECT_TRUE(DeleteFolder(KorString(dir_ / "a")));
  EXPECT_FALSE(fs::exists(dir_ / "a"));
  // Deleting a folder that is already gone fails, and so does the link, which now dangles.
  EXPECT_FALSE(DeleteFolder(KorString(dir_ / "a")));
  EXPECT_FALSE(DeleteFolder(KorString(dir_ / "link")));
}

// Each operation that deletes or replaces meets a symbolic link into a folder of user files, in
// place of the folder it works on or of one of its own files: the user's files, named like what
// the operation removes, all survive.
TEST_F(Files, NothingIsDeletedThroughASymbolicLink) {
  const std::string dead = std::to_string(test::DeadPid());
  const std::string user = dir_ / "user";
  WriteFile(user + "/keep.txt", "mine");
  WriteFile(user + "/sub/deep.txt", "mine too");
  WriteFile(user + "/job.ini.tmp-" + dead + "-1", "named like a stale temporary");
  WriteFile(user + "/.unzip-" + dead + "-1", "named like an unpacking leftover");
  WriteFile(user + "/lng.txt", "named like an entry of the archive");
  // Snapshot of the user's folder; every case must leave it equal to this.
  const auto before = test::FolderContents(user);
  const std::string archive = dir_ / "pack.zip";
  {
    int error = 0;
    // The archive holds one entry named like a user file, so an extraction that went through a
    // link would overwrite lng.txt.
    zip_t* zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(zip, nullptr);
    // static because zip_source_buffer with freep 0 does not take over the bytes: the buffer must
    // stay valid until zip_close writes the archive. sizeof - 1 drops the terminating NUL.
    static const char kText[] = "from the archive";
    zip_source_t* source = zip_source_buffer(zip, kText, sizeof kText - 1, 0);
    ASSERT_GE(zip_file_add(zip, "lng.txt", source, ZIP_FL_ENC_UTF_8), 0);
    ASSERT_EQ(zip_close(zip), 0);
  }
  const std::string work = dir_ / "work";
  // linkWork puts a directory link at work that points to the user's folder.
  const auto linkWork = [&] { fs::create_directory_symlink(user, work); };
  // A real folder of ours whose entries are links to the user's folder and file.
  const auto folderOfLinks = [&](const std::string& folderLink, const std::string& fileLink) {
    fs::create_directory(work);
    fs::create_directory_symlink(user, work + "/" + folderLink);
    fs::create_symlink(user + "/keep.txt", work + "/" + fileLink);
  };
  // unpack succeeds only if both opening the archive and extracting it succeed.
  const auto unpack = [&](const std::string& target) {
    ZipReader reader;
    return reader.Open(KorString(archive)) && reader.ExtractAll(KorString(target));
  };
  struct Case {
    const char* what;
    std::function<void()> setUp;
    std::function<bool()> operation;
    bool result;
    bool workStays;  // whether the link (or folder) at `work` is still there afterwards
  };
  // The trailing-slash cases matter because a path ending in a slash resolves through a link to
  // the folder behind it; the operations must still treat it as the link.
  const Case cases[] = {
      {"DeleteFolder on a link", linkWork, [&] { return DeleteFolder(KorString(work)); }, false,
       true},
      {"DeleteFolder on a link named with trailing slashes", linkWork,
       [&] { return DeleteFolder(KorString(work + "//")); }, false, true},
      {"DeleteFolder of a folder holding links", [&] { folderOfLinks("to-user", "to-file"); },
       [&] { return DeleteFolder(KorString(work + "/")); }, true, false},
      {"DeleteFile on a link named with a trailing slash", linkWork,
       [&] { return DeleteFile(KorString(work + "/")); }, false, true},
      {"DeleteFile on a link to a file", [&] { fs::create_symlink(user + "/keep.txt", work); },
       [&] { return DeleteFile(KorString(work)); }, true, false},
      {"stale temporaries in a link", linkWork,
       [&] {
         RemoveStaleTemporaries(KorString(work + "/"), u"*");
         return true;
       },
       true, true},
      {"stale temporaries that are links",
       [&] { folderOfLinks("job.ini.tmp-" + dead + "-2", "job.ini.tmp-" + dead + "-3"); },
       [&] {
         RemoveStaleTemporaries(KorString(work), u"job.ini");
         return test::FolderContents(work).empty();  // the links went, as links
       },
       true, true},
      {"the whole-file writer's stale temporaries that are links",
       [&] { folderOfLinks("job.ini.tmp-" + dead + "-4", "job.ini.tmp-" + dead + "-5"); },
       [&] {
         // The save must also remove the stale temporaries that are links, as links, leaving only
         // job.ini in work.
         return WriteWholeFile(KorString(work + "/job.ini"), "saved") &&
                test::FolderContents(work) ==
                    std::map<std::string, std::string>{{"job.ini", "saved"}};
       },
       true, true},
      {"unpacking into a link", linkWork, [&] { return unpack(work); }, false, true},
      {"unpacking into a link named with a trailing slash", linkWork,
       [&] { return unpack(work + "/"); }, false, true},
      {"unpacking leftovers in a link", linkWork,
       [&] {
         ZipReader::RemoveStaleTemporaries(KorString(work));
         return true;
       },
       true, true},
      {"unpacking leftovers in a folder holding links",
       [&] { folderOfLinks("to-user", ".unzip-" + dead + "-2"); },
       [&] {
         ZipReader::RemoveStaleTemporaries(KorString(work));
         // The leftover named like an unpacking temporary goes, as a link, while the link to the
         // user's folder is kept.
         return fs::is_symlink(work + "/to-user") && !fs::exists(work + "/.unzip-" + dead + "-2");
       },
       true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.setUp();
    // Each case checks its result, that the user's folder is unchanged, and whether anything
    // stands at work; symlink_status looks at the link itself, dangling or not.
    EXPECT_EQ(c.operation(), c.result);
    EXPECT_EQ(test::FolderContents(user), before);
    EXPECT_EQ(fs::exists(fs::symlink_status(work)), c.workStays);
    // remove_all deletes a link at work without entering it, so the next case starts with nothing
    // there.
    fs::remove_all(work);
  }
}

TEST_F(Files, DeleteFileForcedAlsoTakesReadOnlyFiles) {
  if (!test::PermissionsBind()) GTEST_SKIP() << "permissions do not bind this process";
  const std::string path = dir_ / "readonly.txt";
  WriteFile(path, "x");
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  // Without force a read-only file stays; with force it goes, and then a second delete and a
  // delete of a folder both fail.
  EXPECT_FALSE(DeleteFile(KorString(path), false));
  EXPECT_TRUE(FileExists(KorString(path)));
  EXPECT_TRUE(DeleteFile(KorString(path), true));
  EXPECT_FALSE(FileExists(KorString(path)));
  EXPECT_FALSE(DeleteFile(KorString(path)));
  EXPECT_FALSE(DeleteFile(dir_.kpath()));
}

TEST_F(Files, SizesAndWholeFileReadsHaveLimits) {
  WriteFile(dir_ / "ten.bin", std::string(10, 'z'));
  EXPECT_EQ(FileSize(KorString(dir_ / "ten.bin")), 10);
  // FileSize gives -1 for a missing path and for a folder.
  EXPECT_EQ(FileSize(KorString(dir_ / "missing")), -1);
  EXPECT_EQ(FileSize(dir_.kpath()), -1);
  EXPECT_EQ(ReadWholeFile(KorString(dir_ / "ten.bin"), 10), std::string(10, 'z'));
  // The limit is inclusive: 10 bytes pass a limit of 10 and fail a limit of 9. A folder and an
  // empty path fail too.
  EXPECT_FALSE(ReadWholeFile(KorString(dir_ / "ten.bin"), 9));
  EXPECT_FALSE(ReadWholeFile(dir_.kpath()));
  EXPECT_FALSE(ReadWholeFile(KorString()));
}

// Every reader of a whole file says why it did not read, in the same kind and words: the file
// readers alike (the archive reader has no size limit of its own, so it meets no oversized case).
TEST_F(Files, ReadersSayWhyTheyFailed) {
  fs::create_directory(dir_ / "folder");
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0644), 0);
  {
    // Sparse: one byte over the text limit, without writing 64 MiB.
    std::ofstream(dir_ / "huge") << 'x';
    // kMaxTextFileBytes + 1 is 67108865 bytes, the size named in the expected message below.
    fs::resize_file(dir_ / "huge", kMaxTextFileBytes + 1);
  }
  WriteFile(dir_ / "locked", "[S]\nk=v\n");
  ASSERT_EQ(::chmod((dir_ / "locked").c_str(), 0), 0);
  // Permission checks do not stop root, so the permission case is skipped for it.
  const bool root = ::geteuid() == 0;  // no permission check stops root

  struct Case {
    const char* name;
    ReadError kind;
    std::string words;
  };
  const std::vector<Case> cases = {
      {"missing", ReadError::kAbsent, "does not exist"},
      {"folder", ReadError::kNotRegularFile, "is a folder, not a file"},
      {"fifo", ReadError::kNotRegularFile, "is not a regular file"},
      {"huge", ReadError::kTooLarge,
       "is 67108865 bytes, over the limit of 67108864 bytes (64 MiB)"},
      {"locked", ReadError::kNoPermission, "Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.kind == ReadError::kNoPermission && root) continue;
    const KorString path(dir_ / c.name);
    // The same path goes to the whole-file reader and to the ini, xml and archive readers, and
    // each must report the same reason and words.
    const auto whole = ReadWholeFile(path, kMaxTextFileBytes);
    ASSERT_FALSE(whole);
    EXPECT_EQ(whole.reason(), c.kind);
    EXPECT_EQ(whole.error(), c.words);
    IniDocument document;
    const Status ini = ReadIniFile(path, document);
    EXPECT_EQ(ini.reason(), c.kind);
    EXPECT_EQ(ini.error(), c.words);
    const auto xml = ReadXmlFile(path);
    EXPECT_EQ(xml.reason(), c.kind);
    EXPECT_EQ(xml.error(), c.words);
    if (c.kind != ReadError::kTooLarge) {
      ZipReader zip;
      const Status opened = zip.Open(path);
      EXPECT_EQ(opened.reason(), c.kind);
      EXPECT_EQ(opened.error(), c.words);
    }
  }
  // A limit that is no whole number of MiB is named in bytes alone.
  WriteFile(dir_ / "ten.bin", std::string(10, 'z'));
  // A limit of 9 bytes is not a whole number of MiB, so the message gives bytes alone.
  EXPECT_EQ(ReadWholeFile(KorString(dir_ / "ten.bin"), 9).error(),
            "is 10 bytes, over the limit of 9 bytes");
  // What the parsers find wrong is malformed, with its place where the file's bytes are what the
  // parser read: in UTF-8, columns count characters and a BOM is none.
  const std::pair<std::string, const char*> malformed[] = {
      // Column 8 is the mismatched name, after "  <b></".
      {"<a>\n  <b></c>\n</a>", "line 2, column 8: Start-end tags mismatch"},
      {"\xEF\xBB\xBF<\xC3\xA9></c>", "line 1, column 6: Start-end tags mismatch"},
      // Converted before parsing: no place in bytes that are not the file's.
      {std::string("\xFF\xFE<\0a\0>\0\n\0<\0/\0c\0>\0", 18), "Start-end tags mismatch"},
  };
  // In the BOM case the three BOM bytes do not count and "é" is one character, so the mismatched
  // name follows "<é></" at column 6. The UTF-16 case is 18 bytes: a two-byte BOM and eight
  // characters of two bytes each.
  for (const auto& [bytes, words] : malformed) {
    SCOPED_TRACE(words);
    WriteFile(dir_ / "bad.xml", bytes);
    const auto xml = ReadXmlFile(KorString(dir_ / "bad.xml"));
    EXPECT_EQ(xml.reason(), ReadError::kMalformed);
    EXPECT_EQ(xml.error(), words);
    XmlReader reader;
    // XmlReader::Open must agree with ReadXmlFile in both reason and words.
    const Status opened = reader.Open(KorString(dir_ / "bad.xml"));
    EXPECT_EQ(opened.reason(), ReadError::kMalformed);
    EXPECT_EQ(opened.error(), words);
  }
  WriteFile(dir_ / "bad.zip", "no archive");
  ZipReader zip;
  // Bytes that are no archive count as malformed, not as absent or unreadable.
  EXPECT_EQ(zip.Open(KorString(dir_ / "bad.zip")).reason(), ReadError::kMalformed);
}

// A FIFO, with or without a writer that keeps it open, and a character device that never ends:
// each is refused at once. A reader that waited would hang here until the test's time limit.
TEST_F(Files, ReadersRefuseWhatIsNotARegularFileWithoutWaiting) {
  const std::string fifo = dir_ / "settings.ini";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  for (const bool writerPresent : {false, true}) {
    SCOPED_TRACE(writerPresent ? "a writer holds the FIFO open" : "nobody holds the FIFO");
    // A writer that opens without waiting needs a reader: a throw-away one, closed at once.
    int writer = -1;
    if (writerPresent) {
      // A nonblocking open for writing fails while no reader has the FIFO open, so a reader is
      // opened first; closing it afterwards leaves only the writer holding the FIFO.
      const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
      writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      ::close(reader);
      ASSERT_GE(writer, 0);
    }
    IniDocument document;
    // Each reader must return false at once instead of blocking on the FIFO, and the copy must not
    // create its target.
    EXPECT_FALSE(ReadWholeFile(KorString(fifo)));
    EXPECT_FALSE(ReadIniFile(KorString(fifo), document));
    EXPECT_FALSE(CopyFile(KorString(fifo), KorString(dir_ / "copy"), false));
    EXPECT_FALSE(fs::exists(dir_ / "copy"));
    // Read-only and read-write opens both fail and leave the handle at -1.
    for (const unsigned flags : {unsigned(KorFile::kRead), KorFile::kRead | KorFile::kWrite}) {
      KorFile file;
      EXPECT_FALSE(file.Open(KorString(fifo), flags));
      EXPECT_EQ(file.Handle(), -1);
    }
    if (writer >= 0) ::close(writer);
  }
  // /dev/zero never ends, so a reader that accepted it would never stop; it must be refused.
  EXPECT_FALSE(ReadWholeFile(u"/dev/zero"));
  // FileExists is false for the FIFO.
  EXPECT_FALSE(FileExists(KorString(fifo)));
  KorFile file;
  EXPECT_FALSE(file.Open(u"/dev/zero", KorFile::kRead));
  EXPECT_FALSE(file.Open(KorString(dir_.path()), KorFile::kRead));
  // Opening a folder fails with errno EISDIR.
  EXPECT_EQ(errno, EISDIR);
}

// What stands in a file's place and is no regular file is not the writers' to replace.
TEST_F(Files, WritersLeaveAFifoOrAFolderInTheFilesPlace) {
  const std::string fifo = dir_ / "settings.ini";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  fs::create_directories(dir_ / "folder.ini");
  WriteFile(dir_ / "source.ini", "source");
  for (const char* name : {"settings.ini", "folder.ini"}) {
    SCOPED_TRACE(name);
    const KorString target(dir_ / name);
    // Each writer must fail rather than replace the FIFO or the folder with a regular file.
    EXPECT_FALSE(WriteWholeFile(target, "new"));
    EXPECT_FALSE(WriteWholeFileWithMode(target, "new", 0600));
    EXPECT_FALSE(CopyFile(KorString(dir_ / "source.ini"), target, false));
  }
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(fs::is_directory(dir_ / "folder.ini"));
  // No temporary remains, and the FIFO and the folder are still what they were.
  EXPECT_EQ(Names(dir_.path()),
            (std::vector<std::string>{"folder.ini", "settings.ini", "source.ini"}));
}

TEST_F(Files, OnlyAPathThatNamesNothingIsAbsent) {
  WriteFile(dir_ / "file", "x");
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0644), 0);
  fs::create_symlink(dir_ / "nowhere", dir_ / "dangling");
  fs::create_symlink(dir_ / "file", dir_ / "link");
  struct Case {
    std::string path;
    bool absent;
  };
  // A dangling link and a path below a regular file count as absent, while a FIFO and a link to a
  // file do not; an empty path is absent.
  const Case cases[] = {
      {dir_ / "missing", true},    {dir_ / "dangling", true},
      {dir_ / "file/below", true}, {dir_ / "file", false},
      {dir_ / "link", false},      {dir_ / "fifo", false},
      {dir_.path(), false},        {"", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(IsAbsent(KorString(c.path)), c.absent);
  }
}

TEST_F(Files, KorFileHandleIsMinusOneWhileClosed) {
  KorFile file;
  // While closed, reads return -1, writes fail and Size is -1.
  EXPECT_EQ(file.Handle(), -1);
  char buffer[8];
  EXPECT_EQ(file.Read(buffer, sizeof buffer), -1);
  EXPECT_FALSE(file.Write("x", 1));
  EXPECT_EQ(file.Size(), -1);
  EXPECT_FALSE(file.Open(KorString(dir_ / "missing"), KorFile::kRead));
  EXPECT_EQ(file.Handle(), -1);

  ASSERT_TRUE(
      file.Open(KorString(dir_ / "f.bin"), KorFile::kRead | KorFile::kWrite | KorFile::kCreate));
  EXPECT_GE(file.Handle(), 0);
  EXPECT_TRUE(file.Write("hello world", 11));
  // A negative seek fails.
  EXPECT_FALSE(file.Seek(-1));
  ASSERT_TRUE(file.Seek(6));
  // Seek(6) in "hello world" leaves five bytes, "world"; the next read returns 0 at the end.
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 5);
  EXPECT_EQ(std::string(buffer, 5), "world");
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 0);
  EXPECT_TRUE(file.Truncate(5));
  EXPECT_EQ(file.Size(), 5);
  // Moving hands the handle over and leaves the source closed.
  KorFile moved = std::move(file);
  EXPECT_EQ(file.Handle(), -1);  // NOLINT(bugprone-use-after-move): moved-from is closed
  EXPECT_GE(moved.Handle(), 0);
  EXPECT_TRUE(moved.Close());
  EXPECT_EQ(moved.Handle(), -1);
  // Truncate(5) left "hello" on disk.
  EXPECT_EQ(ReadFile(dir_ / "f.bin"), "hello");
}

TEST_F(Files, AnExclusiveCreateTakesOnlyANewName) {
  const unsigned flags = KorFile::kWrite | KorFile::kCreate | KorFile::kExclusive;
  WriteFile(dir_ / "taken", "old");
  std::filesystem::create_symlink(dir_ / "target", dir_ / "link");
  KorFile file;
  EXPECT_FALSE(file.Open(KorString(dir_ / "taken"), flags));
  // An existing name fails with EEXIST.
  EXPECT_EQ(errno, EEXIST);
  EXPECT_FALSE(file.Open(KorString(dir_ / "link"), flags));  // dangling: nothing is created
  EXPECT_FALSE(std::filesystem::exists(dir_ / "target"));
  ASSERT_TRUE(file.Open(KorString(dir_ / "new"), flags));
  EXPECT_TRUE(file.Write("fresh", 5));
  EXPECT_TRUE(file.Close());
  // The taken file keeps its old contents.
  EXPECT_EQ(ReadFile(dir_ / "taken"), "old");
  EXPECT_EQ(ReadFile(dir_ / "new"), "fresh");
}

TEST_F(Files, PositionedReadsAndWritesLeaveThePositionAlone) {
  KorFile file;
  char buffer[8] = {};
  // On a closed file the positioned calls fail too.
  EXPECT_EQ(file.ReadAt(0, buffer, 1), -1);
  EXPECT_FALSE(file.WriteAt(0, "x", 1));
  ASSERT_TRUE(
      file.Open(KorString(dir_ / "p.bin"), KorFile::kRead | KorFile::kWrite | KorFile::kCreate));
  EXPECT_TRUE(file.Write("abc", 3));
  EXPECT_TRUE(file.WriteAt(5, "xyz", 3));  // past the end: the gap reads as zeros
  EXPECT_TRUE(file.WriteAt(1, "B", 1));
  // Write moved the position to 3; the two WriteAt calls did not move it.
  EXPECT_EQ(file.Tell(), 3);
  // Eight bytes: "aBc", two zero bytes from the gap, then "xyz".
  EXPECT_EQ(file.ReadAt(0, buffer, 8), 8);
  EXPECT_EQ(std::string(buffer, 8), std::string("aBc\0\0xyz", 8));
  // From offset 6 only "yz" remains; past the end reads 0; a negative offset fails.
  EXPECT_EQ(file.ReadAt(6, buffer, 8), 2);
  EXPECT_EQ(file.ReadAt(100, buffer, 8), 0);
  EXPECT_EQ(file.ReadAt(-1, buffer, 8), -1);
  EXPECT_FALSE(file.WriteAt(-1, "x", 1));
  // The position is still 3 after every positioned call.
  EXPECT_EQ(file.Tell(), 3);
}

TEST(NativePath, AnyBytesComeBackAsTheyWere) {
  // Each byte string must come back unchanged: valid UTF-8 as well as cut-short, overlong,
  // surrogate and out-of-range sequences and an embedded NUL.
  const std::string names[] = {
      "plain/Site7.vjf",
      "\xC3\xA4rger/x\xF0\x9F\x98\x80",  // valid UTF-8 stays text
      "bad\xFF\xFE.txt",
      "\xC3",              // a sequence cut short
      "\xE6\x9D",          // another
      "\xC0\xAF",          // overlong "/"
      "\xED\xB2\x80",      // an encoded surrogate is no UTF-8
      "\xF4\x90\x80\x80",  // past U+10FFFF
      "\x80\xBF\xC3\xA4\x80",
      std::string("nul\0in", 6),
  };
  for (const std::string& bytes : names) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(NativePath(FromNativePath(bytes)), bytes);
  }
  EXPECT_EQ(FromNativePath("\xC3\xA4").view(), u"\u00E4");
  // An invalid byte becomes a lone low surrogate carrying the byte in its low eight bits: 0xFF
  // becomes U+DCFF.
  EXPECT_EQ(FromNativePath("a\xFFz").view(), u"a\xDCFFz");
  // Lone surrogates that no name on disk gives stand for nothing: U+FFFD.
  EXPECT_EQ(NativePath(KorString(std::u16string_view(u"\xD800x\xDC10"))),
            "\xEF\xBF\xBDx\xEF\xBF\xBD");
  // A file with such a name is reached through its text.
  TempFolder dir;
  // The name holds an invalid byte and a newline.
  const std::string name = dir.path() + "/bad\xFF\n.txt";
  WriteFile(name, "x");
  // FromNativePath maps the raw name so that FileExists reaches the file written under those
  // bytes.
  EXPECT_TRUE(FileExists(FromNativePath(name)));
}

}  // namespace
}  // namespace kor
