/*
 * Tests the runtime layer: RuntimeFolder picks a private per-user folder and refuses one others
 * could use; RuntimeFileName maps any name to a distinct, safe file name; InstanceLock is an
 * exclusive named lock and NamedSignal a wake-up with one listener. Most calls return a
 * value-or-error result whose value is a bool meaning the lock or signal was actually got.
 * Cross-process cases fork a child through ChildThatHolds, which takes a resource and then blocks
 * until Kill sends SIGKILL. No destructor runs in that child, so only the kernel's cleanup at exit
 * can free what it held.
 */
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <set>
#include <string>
#include <thread>

#include "TestSupport.h"
#include "platform/Runtime.h"

extern char** environ;

namespace kor::platform {
namespace {

using namespace std::chrono_literals;

class RuntimeTest : public test::RuntimeFolderTest {
 protected:
  // The folder the tests expect, under the fixture's temporary base.
  std::string Runtime() const { return temp_ / "vfutils"; }
};

// A child process that runs `work`, tells the parent it is ready, then waits to be killed.
template <class Work>
pid_t ChildThatHolds(Work work) {
  int ready[2];
  // The child sends one byte back: 1 if work succeeded, 0 if not.
  EXPECT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    const bool ok = work();
    const char byte = ok ? 1 : 0;
    (void)!::write(ready[1], &byte, 1);
    // pause returns on any handled signal, so it loops until the kill ends the process.
    for (;;)
      ::pause();
  }
  ::close(ready[1]);
  char byte = 0;
  EXPECT_EQ(::read(ready[0], &byte, 1), 1);
  EXPECT_EQ(byte, 1);
  ::close(ready[0]);
  return child;
}

void Kill(pid_t child) {
  ::kill(child, SIGKILL);
  // Reaping after SIGKILL guarantees the child's descriptors are closed before the test checks
  // what it held.
  int status = 0;
  ::waitpid(child, &status, 0);
}

TEST_F(RuntimeTest, FolderIsPrivateAndRefusedWhenOthersCouldUseIt) {
  auto folder = RuntimeFolder();
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(*folder, Runtime());
  struct stat st {};
  ASSERT_EQ(::lstat(folder->c_str(), &st), 0);
  // Only the permission bits are compared: 0700 means the owner alone can enter.
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  ::chmod(Runtime().c_str(), 0755);
  // After chmod 0755 others can read and enter, so the folder is refused and the error names it.
  auto open = RuntimeFolder();
  ASSERT_FALSE(open);
  EXPECT_NE(open.error().find(Runtime()), std::string::npos) << open.error();
  // The lock needs the folder, so it fails with an error rather than reporting a busy lock.
  EXPECT_FALSE(InstanceLock().TryAcquire("x"));

  ::rmdir(Runtime().c_str());
  test::WriteFile(temp_ / "elsewhere/keep", "");
  ::chmod((temp_ / "elsewhere").c_str(), 0700);
  // The link points at a folder that is owner-only, yet the folder is still refused because it is
  // a link.
  ASSERT_EQ(::symlink((temp_ / "elsewhere").c_str(), Runtime().c_str()), 0);
  auto link = RuntimeFolder();
  ASSERT_FALSE(link);
  EXPECT_NE(link.error().find(Runtime()), std::string::npos) << link.error();
}

TEST_F(RuntimeTest, AnXdgFolderOpenToOthersOrRelativeIsPassedOver) {
  // The folder expected when XDG_RUNTIME_DIR is passed over, keyed by the effective uid.
  const std::string fallback = "/tmp/vfutils-" + std::to_string(::geteuid());
  ::chmod(temp_.path().c_str(), 0755);
  auto folder = RuntimeFolder();
  // Checked only when the fallback itself could be used on this host.
  if (folder) {
    EXPECT_EQ(*folder, fallback);
  }
  ::setenv("XDG_RUNTIME_DIR", "relative/run", 1);
  folder = RuntimeFolder();
  if (folder) {
    EXPECT_EQ(*folder, fallback);
  }
}

TEST(RuntimeFileNameTest, DistinctNamesStayDistinctFileNames) {
  const std::string longA(400, 'a');
  const std::string longB = longA + "b";
  const std::vector<std::string> names{
      "a/b",  "a%2Fb", "a%b", ".", "..", "%2E", "", "%", longA, longB, std::string("a\0b", 3),
      "plain"};
  std::set<std::string> files;
  for (const auto& name : names) {
    const std::string file = RuntimeFileName(name);
    SCOPED_TRACE(file);
    EXPECT_EQ(file.find('/'), std::string::npos);
    EXPECT_EQ(file.find('\0'), std::string::npos);
    EXPECT_NE(file, ".");
    EXPECT_NE(file, "..");
    EXPECT_FALSE(file.empty());
    // The name must leave room for the longest suffix within the 255-byte name limit of common
    // Linux file systems.
    EXPECT_LE(file.size() + std::string(".sock.lock").size(), 255u);
    files.insert(file);
  }
  // Twelve names must give twelve different files.
  EXPECT_EQ(files.size(), names.size());
  EXPECT_EQ(RuntimeFileName("plain"), "plain");
}

TEST_F(RuntimeTest, LockIsExclusiveEvenWithinTheProcessAndGoesWithItsHolder) {
  // The slash and space make sure the name is mapped before it becomes a file.
  const std::string name = "KOR_SECOND_COPY_LOCK_me/odd name";
  EXPECT_FALSE(LockHolder(name));
  {
    InstanceLock first;
    auto got = first.TryAcquire(name);
    ASSERT_TRUE(got) << got.error();
    EXPECT_TRUE(*got);
    EXPECT_EQ(LockHolder(name), ::getpid());

    InstanceLock second;
    got = second.TryAcquire(name);
    ASSERT_TRUE(got) << got.error();
    // A second lock object in the same process is told the lock is busy, not given an error.
    EXPECT_FALSE(*got);
    EXPECT_FALSE(second.Held());
    // BusyHolder reports the process holding the lock, here this one.
    EXPECT_EQ(second.BusyHolder(), ::getpid());

    // Moving keeps the one lock.
    InstanceLock moved = std::move(first);
    EXPECT_TRUE(moved.Held());
    EXPECT_FALSE(*second.TryAcquire(name));
  }
  // Leaving the scope released the lock through the moved-to object.
  EXPECT_FALSE(LockHolder(name));
  InstanceLock again;
  EXPECT_TRUE(*again.TryAcquire(name));
  // The file stays: deleting it would let a later locker lock another inode.
  again.Release();
  EXPECT_TRUE(LockFilePath(name) && ::access(LockFilePath(name)->c_str(), F_OK) == 0);
}

TEST_F(RuntimeTest, ALockOfAKilledProcessIsFreeAtOnce) {
  const pid_t child = ChildThatHolds([] {
    // Static, so the lock outlives work while the child waits in pause.
    static InstanceLock lock;
    auto got = lock.TryAcquire("killed");
    return got && *got;
  });
  EXPECT_EQ(LockHolder("killed"), child);
  InstanceLock lock;
  EXPECT_FALSE(*lock.TryAcquire("killed"));
  EXPECT_EQ(lock.BusyHolder(), child);
  Kill(child);
  // The kernel released the killed child's lock without any cleanup in the child.
  EXPECT_FALSE(LockHolder("killed"));
  EXPECT_TRUE(*lock.TryAcquire("killed"));
}

TEST_F(RuntimeTest, ProgramsStartedByTheHolderDoNotHoldTheLock) {
  InstanceLock lock;
  ASSERT_TRUE(*lock.TryAcquire("parent"));
  // The program says it runs once its exec is complete: the spawn itself may return while the
  // kernel has not yet closed the close-on-exec descriptors.
  int started[2];
  ASSERT_EQ(::pipe(started), 0);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, started[1], 1);
  pid_t child = 0;
  char arg0[] = "sh", arg1[] = "-c", arg2[] = "echo started && exec sleep 30";
  char* argv[] = {arg0, arg1, arg2, nullptr};
  ASSERT_EQ(::posix_spawnp(&child, "sh", &actions, nullptr, argv, environ), 0);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(started[1]);
  char byte = 0;
  EXPECT_EQ(::read(started[0], &byte, 1), 1);
  ::close(started[0]);
  // If the exec'd child had inherited the lock, the next acquire would fail while it sleeps.
  lock.Release();
  InstanceLock next;
  EXPECT_TRUE(*next.TryAcquire("parent"));
  Kill(child);
}

TEST_F(RuntimeTest, AcquireWaitsForTheHolderOrGivesUpAtTheTimeout) {
  InstanceLock holder;
  ASSERT_TRUE(*holder.TryAcquire("wait"));
  InstanceLock waiter;
  // The holder keeps the lock through the 20 ms, so the result is ok but false.
  auto timedOut = waiter.Acquire("wait", 20ms);
  ASSERT_TRUE(timedOut);
  EXPECT_FALSE(*timedOut);

  // Waits on another thread; the Release below lets it through.
  auto waited = std::async(std::launch::async, [&waiter] { return waiter.Acquire("wait", 60s); });
  holder.Release();
  auto got = waited.get();
  ASSERT_TRUE(got) << got.error();
  EXPECT_TRUE(*got);
  EXPECT_TRUE(waiter.Held());
}

TEST_F(RuntimeTest, SignalReachesTheOneListener) {
  // With no listener the send succeeds as a call but reports that nobody got it.
  EXPECT_FALSE(*SendSignal("wake"));
  NamedSignal listener;
  ASSERT_TRUE(listener.Listen("wake"));
  EXPECT_GE(listener.Fd(), 0);
  NamedSignal second;
  auto refused = second.Listen("wake");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("wake"), std::string::npos);

  // A zero timeout only polls, and nothing is pending yet.
  EXPECT_FALSE(listener.Wait(0ms));
  EXPECT_TRUE(*SendSignal("wake"));
  EXPECT_TRUE(*SendSignal("wake"));
  EXPECT_TRUE(listener.Wait(10s));
  // Both signals were consumed by the one wait.
  EXPECT_FALSE(listener.Wait(0ms));

  auto waited = std::async(std::launch::async, [&listener] { return listener.Wait(60s); });
  EXPECT_TRUE(*SendSignal("wake"));
  EXPECT_TRUE(waited.get());

  // Closing frees the name, so a send finds nobody and the second listener may take it.
  listener.Close();
  EXPECT_FALSE(*SendSignal("wake"));
  EXPECT_TRUE(second.Listen("wake"));
}

TEST_F(RuntimeTest, ASocketLeftByAKilledListenerDoesNotBlockTheNext) {
  const std::string name(300, 's');  // too long for a socket address as it stands
  const pid_t child = ChildThatHolds([&name] {
    static NamedSignal listener;
    // Static, so the socket stays open while the child waits to be killed.
    return listener.Listen(name).ok();
  });
  NamedSignal listener;
  // Refused while the child is alive and listening.
  EXPECT_FALSE(listener.Listen(name));
  Kill(child);
  // The killed listener's socket is still there but nobody answers it.
  EXPECT_FALSE(*SendSignal(name));
  // The leftover socket is replaced rather than blocking the new listener.
  ASSERT_TRUE(listener.Listen(name));
  EXPECT_TRUE(*SendSignal(name));
  EXPECT_TRUE(listener.Wait(10s));
}

}  // namespace
}  // namespace kor::platform
