/*
 * Exercises FileLock, a lock between processes held on a separate file named after the data file
 * with ".lock" added. Acquire returns a result that tests true when the lock is held and carries
 * an error text otherwise, and its optional timeout bounds how long it waits. The tests cover
 * refusal and release within one process, a holder killed by a signal, and where the lock file
 * goes when the data path is a symbolic link.
 */
#include "korutils/FileLock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "TestSupport.h"

namespace kor {
namespace {

using namespace std::chrono_literals;
using test::TempFolder;
using test::WriteFile;

TEST(FileLock, ASecondHolderWaitsAndTimesOutThenGetsTheReleasedLock) {
  TempFolder folder;
  const KorString data(folder / "FieldSettings.ini");
  auto first = FileLock::Acquire(data);
  ASSERT_TRUE(first) << first.error();
  // Within one process too: every acquisition opens the lock file anew.
  const auto refused = FileLock::Acquire(data, 50ms);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("FieldSettings.ini.lock"), std::string::npos) << refused.error();
  first->Release();
  // A zero timeout does not wait, so this succeeds only because Release has just freed the lock.
  EXPECT_TRUE(FileLock::Acquire(data, 0ms));
  // The data file itself is neither created nor touched.
  EXPECT_FALSE(std::filesystem::exists(folder / "FieldSettings.ini"));
}

TEST(FileLock, ALockOfAKilledHolderIsFreeAtOnce) {
  TempFolder folder;
  const KorString data(folder / "history.xml");
  // The pipe is a handshake: the parent blocks in read until the child reports whether it holds
  // the lock, so the parent's own attempt cannot run first.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // In the child, pause keeps the lock held until SIGKILL arrives, and _exit skips the atexit
  // handlers and destructors inherited from the test process.
  if (child == 0) {
    auto held = FileLock::Acquire(data);
    (void)!::write(ready[1], held ? "1" : "0", 1);
    ::pause();
    ::_exit(0);
  }
  char answer = 0;
  ASSERT_EQ(::read(ready[0], &answer, 1), 1);
  ASSERT_EQ(answer, '1');
  EXPECT_FALSE(FileLock::Acquire(data, 100ms));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  // SIGKILL lets the child run no release code, so a lock that is free right after waitpid ends
  // with its holder's process.
  EXPECT_TRUE(FileLock::Acquire(data, 0ms));
}

TEST(FileLock, SitsBesideTheFileALinkNamesAndRefusesALinkInItsOwnPlace) {
  TempFolder folder;
  std::filesystem::create_directory(folder / "real");
  WriteFile(folder / "real/a.ini", "x");
  std::filesystem::create_symlink(folder / "real/a.ini", folder / "a.ini");
  // The lock path comes from the link's target, so both names of one file map to one lock file.
  EXPECT_EQ(FileLock::LockPathFor(KorString(folder / "a.ini")), folder / "real/a.ini.lock");
  {
    auto viaLink = FileLock::Acquire(KorString(folder / "a.ini"));
    ASSERT_TRUE(viaLink) << viaLink.error();
    // Locking the real path while the link's lock is held fails, which shows both names share that
    // lock.
    EXPECT_FALSE(FileLock::Acquire(KorString(folder / "real/a.ini"), 0ms));
  }

  // A link where the lock file goes is neither followed nor replaced.
  std::filesystem::create_symlink(folder / "elsewhere", folder / "b.ini.lock");
  const auto refused = FileLock::Acquire(KorString(folder / "b.ini"), 0ms);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("symbolic link"), std::string::npos) << refused.error();
  EXPECT_FALSE(std::filesystem::exists(folder / "elsewhere"));
  EXPECT_TRUE(std::filesystem::is_symlink(folder / "b.ini.lock"));

  std::filesystem::create_directory(folder / "c.ini.lock");
  // A folder standing at the lock path and a data path whose folder does not exist both make
  // Acquire fail.
  EXPECT_FALSE(FileLock::Acquire(KorString(folder / "c.ini"), 0ms));
  EXPECT_FALSE(FileLock::Acquire(KorString(folder / "missing/d.ini"), 0ms));
}

}  // namespace
}  // namespace kor
