/*
 * Tests a Windows-style window and message layer that runs on POSIX, where each thread's message
 * queue is also a pollable descriptor. Every test registers one class in SetUp whose procedure,
 * RecordingProc, appends each delivery and its handling thread to a shared list under a mutex; the
 * tests then drain that list with TakeReceived and check who got what, in what order. Some tests
 * swap in other procedures or a Wnd subclass to cover reposting, cross-thread sends, relays
 * between threads, destroyed targets and throwing handlers. TearDown pumps, destroys every window
 * it created and unregisters the class.
 */
#include "platform/Windows.h"

#include <poll.h>

#include <atomic>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "platform/Wnd.h"

namespace kor::platform {
namespace {

using namespace std::chrono_literals;

constexpr auto kBound = 30s;  // generous bound for waits on other threads

// The same instance value must reach RegisterClassW, CreateWindowExW and UnregisterClassW, because
// a class is looked up by name and instance together: a null instance registers a second class of
// the same name.
const HINSTANCE kInstance = reinterpret_cast<HINSTANCE>(0x1000);

// Records what reaches windows of its class, with the thread that handled it.
struct Received {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  std::thread::id thread;
};
std::mutex gReceivedMutex;
std::vector<Received> gReceived;

LRESULT RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  std::lock_guard lock(gReceivedMutex);
  gReceived.push_back({hwnd, message, wParam, lParam, std::this_thread::get_id()});
  // Doubling wParam lets a sender tell that this procedure produced the result, e.g. wParam 21
  // gives 42.
  return static_cast<LRESULT>(wParam) * 2;
}

std::vector<Received> TakeReceived() {
  std::lock_guard lock(gReceivedMutex);
  // Swapping in an empty vector under the lock takes the records and clears the list in one step,
  // so SetUp starts each test with nothing recorded.
  return std::exchange(gReceived, {});
}

// A registered class for the test, unregistered at the end.
class WindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TakeReceived();
    WNDCLASSW wc;
    wc.lpfnWndProc = &RecordingProc;
    wc.hInstance = kInstance;
    wc.lpszClassName = kClass;
    ASSERT_NE(RegisterClassW(&wc), 0);
  }
  void TearDown() override {
    // Unregistering fails while any window of the class exists, so every window is destroyed
    // before the class goes; the result of DestroyWindow is ignored because a test may have
    // destroyed the window already.
    PumpMessages();
    for (HWND h : created_)
      (void)DestroyWindow(h);  // some are gone already
    EXPECT_TRUE(UnregisterClassW(kClass, kInstance));
  }
  HWND Create() {
    HWND h =
        CreateWindowExW(0, kClass, u"test", 0, 0, 0, 10, 10, nullptr, nullptr, kInstance, nullptr);
    created_.push_back(h);
    return h;
  }
  static constexpr const char16_t* kClass = u"PlatformTestClass";
  std::vector<HWND> created_;
};

bool FdReadable(int fd) {
  pollfd p{fd, POLLIN, 0};
  // A zero timeout makes poll only report whether the queue descriptor is readable, without
  // blocking.
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

TEST_F(WindowsTest, ClassRegistryRefusesDuplicatesAndClassesInUse) {
  WNDCLASSW wc;
  wc.lpfnWndProc = &DefWindowProcW;
  wc.hInstance = kInstance;
  wc.lpszClassName = u"platformtestCLASS";  // names compare ignoring case
  EXPECT_EQ(RegisterClassW(&wc), 0);
  wc.hInstance = nullptr;  // another module may use the same name
  EXPECT_NE(RegisterClassW(&wc), 0);
  EXPECT_TRUE(UnregisterClassW(u"platformtestclass", nullptr));
  EXPECT_FALSE(UnregisterClassW(u"platformtestclass", nullptr));
  // A class with no procedure is refused.
  wc.lpfnWndProc = nullptr;
  EXPECT_EQ(RegisterClassW(&wc), 0);

  HWND h = Create();
  ASSERT_NE(h, nullptr);
  EXPECT_FALSE(UnregisterClassW(kClass, kInstance)) << "a window of the class still exists";
  EXPECT_EQ(
      CreateWindowExW(0, u"NoSuchClass", u"", 0, 0, 0, 1, 1, nullptr, nullptr, kInstance, nullptr),
      nullptr);
}

TEST_F(WindowsTest, DestroyedHandlesStayInvalid) {
  HWND first = Create();
  ASSERT_TRUE(IsWindow(first));
  // ShowWindow returns whether the window was visible before the call, which is false for a new
  // window.
  EXPECT_FALSE(ShowWindow(first, SW_SHOW));
  EXPECT_TRUE(IsWindowVisible(first));
  EXPECT_TRUE(DestroyWindow(first));
  EXPECT_FALSE(IsWindow(first));
  EXPECT_FALSE(DestroyWindow(first));
  // After 1000 further create and destroy cycles, none of the new handles equals the destroyed
  // one.
  for (int i = 0; i < 1000; ++i) {
    HWND h = Create();
    ASSERT_NE(h, first);
    EXPECT_TRUE(DestroyWindow(h));
  }
  EXPECT_FALSE(IsWindow(first));
  EXPECT_FALSE(PostMessageW(first, WM_USER, 1, 2));
  EXPECT_EQ(SendMessageW(first, WM_USER, 1, 2), 0);
  EXPECT_FALSE(IsWindow(nullptr));
}

TEST_F(WindowsTest, PostsFromOtherThreadsArriveInOrderOnTheOwner) {
  HWND h = Create();
  // Posts from different threads may interleave, but each thread's own posts must arrive in the
  // order it sent them.
  constexpr int kThreads = 4, kEach = 200;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([h, t] {
      for (int i = 0; i < kEach; ++i)
        ASSERT_TRUE(PostMessageW(h, WM_USER + t, i, -i));
    });
  }
  EXPECT_TRUE(RunMessagesUntil(
      [&] {
        std::lock_guard lock(gReceivedMutex);
        return gReceived.size() == kThreads * kEach;
      },
      kBound));
  for (auto& p : posters)
    p.join();
  // The posters are joined before this check, so nothing more can be queued; a pump that handles
  // nothing returns 0.
  EXPECT_EQ(PumpMessages(), 0u);

  // next[t] holds the wParam expected next from poster t, which sent 0, 1, 2 and so on with lParam
  // as the negation.
  std::vector<int> next(kThreads, 0);
  for (const auto& r : TakeReceived()) {
    EXPECT_EQ(r.thread, std::this_thread::get_id());
    EXPECT_EQ(r.hwnd, h);
    const int t = static_cast<int>(r.message - WM_USER);
    ASSERT_GE(t, 0);
    ASSERT_LT(t, kThreads);
    EXPECT_EQ(r.wParam, static_cast<WPARAM>(next[t]));
    EXPECT_EQ(r.lParam, -next[t]);
    ++next[t];
  }
  EXPECT_EQ(next, std::vector<int>(kThreads, kEach));
}

// A procedure that posts to its own window: the message waits for the next pump.
LRESULT RepostingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Each call posts one more message with wParam lowered by one, until wParam reaches 0.
  if (wParam > 0) {
    EXPECT_TRUE(PostMessageW(hwnd, message, wParam - 1, lParam));
  }
  return RecordingProc(hwnd, message, wParam, lParam);
}

TEST_F(WindowsTest, PumpHandlesWhatWasQueuedAndTheDescriptorFollowsTheQueue) {
  HWND h = Create();
  const int fd = MessageQueueFd();
  PumpMessages();
  EXPECT_FALSE(FdReadable(fd));
  EXPECT_FALSE(WaitForMessages(1ms));

  SetWindowProc(h, &RepostingProc);
  // Joining the posting thread makes sure the message is queued before the descriptor is checked.
  std::thread([h] { EXPECT_TRUE(PostMessageW(h, WM_USER, 2, 0)); }).join();
  EXPECT_TRUE(FdReadable(fd));
  EXPECT_TRUE(WaitForMessages(0ms));
  // A pump handles only what was queued when it started, so the message reposted during it stays
  // for the next pump: wParam 2, then 1, then 0 gives three pumps of one message each.
  EXPECT_EQ(PumpMessages(), 1u);
  EXPECT_TRUE(FdReadable(fd)) << "the reposted message is still queued";
  EXPECT_EQ(PumpMessages(), 1u);
  EXPECT_EQ(PumpMessages(), 1u);
  EXPECT_FALSE(FdReadable(fd));
  EXPECT_EQ(PumpMessages(), 0u);
  EXPECT_EQ(TakeReceived().size(), 3u);

  // Messages to a window destroyed before the pump are dropped.
  EXPECT_TRUE(PostMessageW(h, WM_USER, 0, 0));
  // Destroying the window takes its queued message off the queue, so the descriptor stops being
  // readable.
  EXPECT_TRUE(DestroyWindow(h));
  EXPECT_FALSE(FdReadable(fd));
  EXPECT_EQ(PumpMessages(), 0u);
  EXPECT_TRUE(TakeReceived().empty());
}

TEST_F(WindowsTest, SendFromAnotherThreadWaitsForTheOwner) {
  HWND h = Create();
  LRESULT result = -1;
  // The sender blocks until the owner's RunMessagesUntil below pumps and runs the procedure on the
  // owner's thread.
  std::thread sender([&] { result = SendMessageW(h, WM_USER + 1, 21, 0); });
  EXPECT_TRUE(RunMessagesUntil(
      [&] {
        std::lock_guard lock(gReceivedMutex);
        return !gReceived.empty();
      },
      kBound));
  sender.join();
  EXPECT_EQ(result, 42);
  const auto received = TakeReceived();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].thread, std::this_thread::get_id());
  // A send on the owning thread calls the procedure directly.
  EXPECT_EQ(SendMessageW(h, WM_USER, 5, 0), 10);
}

// Each of two threads owns a window; a message to one sends on to the other's.
HWND gPeer[2];
LRESULT RelayProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Any window other than gPeer[0] counts as peer 1.
  const int self = hwnd == gPeer[0] ? 0 : 1;
  // A hop with wParam w returns w: it sends w-1 to the other window and adds 1, and w 0 returns 0,
  // so a send of 9 returns 9 after nine hops between the two threads.
  if (wParam > 0) return SendMessageW(gPeer[1 - self], message, wParam - 1, lParam) + 1;
  return 0;
}

TEST_F(WindowsTest, ThreadsSendingToEachOtherDoNotDeadlock) {
  std::latch created(2);
  std::atomic<int> finished{0};
  LRESULT results[2] = {-1, -1};
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    threads.emplace_back([&, i] {
      gPeer[i] =
          CreateWindowExW(0, kClass, u"", 0, 0, 0, 1, 1, nullptr, nullptr, kInstance, nullptr);
      SetWindowProc(gPeer[i], &RelayProc);
      created.arrive_and_wait();
      // Both send at once, and every hop sends back: each thread keeps handling the other's
      // messages while it waits for its own.
      results[i] = SendMessageW(gPeer[1 - i], WM_USER, 9, 0);
      // Each thread counts itself done and posts to wake its peer, then keeps pumping until both
      // are done, so no window is destroyed while the other thread may still send to it.
      ++finished;
      (void)PostMessageW(gPeer[1 - i], WM_NULL, 0, 0);  // the peer may be gone already
      EXPECT_TRUE(RunMessagesUntil([&] { return finished == 2; }, kBound));
      EXPECT_TRUE(DestroyWindow(gPeer[i]));
    });
  }
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(results[0], 9);
  EXPECT_EQ(results[1], 9);
}

TEST_F(WindowsTest, SendToAWindowThatGoesAwayReturnsZero) {
  struct Case {
    const char* name;
    bool destroy;  // destroy the window, else end its thread, without handling the message
  };
  for (const Case c : {Case{"destroyed", true}, Case{"thread ended", false}}) {
    SCOPED_TRACE(c.name);
    std::mutex m;
    std::condition_variable cv;
    HWND h = nullptr;
    std::thread owner([&] {
      HWND mine =
          CreateWindowExW(0, kClass, u"", 0, 0, 0, 1, 1, nullptr, nullptr, kInstance, nullptr);
      {
        std::lock_guard lock(m);
        h = mine;
      }
      cv.notify_all();
      // Wait until the send is queued, then leave it unhandled.
      ASSERT_TRUE(WaitForMessages(kBound));
      if (c.destroy) {
        EXPECT_TRUE(DestroyWindow(mine));
        // Destroying the window also drops the pending send, so this pump finds nothing.
        EXPECT_EQ(PumpMessages(), 0u);
      }
    });
    {
      std::unique_lock lock(m);
      cv.wait(lock, [&] { return h != nullptr; });
    }
    EXPECT_FALSE(DestroyWindow(h)) << "only the owning thread destroys";
    EXPECT_EQ(SendMessageW(h, WM_USER, 7, 0), 0);
    owner.join();
    // In both cases the window is gone after the owner thread ends.
    EXPECT_FALSE(IsWindow(h));
    EXPECT_TRUE(TakeReceived().empty());
  }
}

LRESULT ThrowingProc(HWND, UINT, WPARAM, LPARAM) {
  throw std::runtime_error("handler failed");
}

TEST_F(WindowsTest, AProcedureThatThrowsDoesNotStrandItsSender) {
  HWND h = Create();
  SetWindowProc(h, &ThrowingProc);
  std::atomic<bool> returned{false};
  LRESULT result = -1;
  std::thread sender([&] {
    result = SendMessageW(h, WM_USER, 1, 0);
    returned = true;
  });
  ASSERT_TRUE(WaitForMessages(kBound));
  // The exception leaves PumpMessages on the owner thread, and the blocked sender still returns,
  // with 0.
  EXPECT_THROW(PumpMessages(), std::runtime_error);
  sender.join();
  EXPECT_TRUE(returned);
  EXPECT_EQ(result, 0);
}

class Counter : public Wnd {
 public:
  int count = 0;
  UINT last = 0;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    ++count;
    last = message;
    // The class procedure runs as the default, so a send with wParam 4 gives 4 times 2 plus 1,
    // which is 9.
    return Default(message, wParam, lParam) + 1;
  }
};

TEST_F(WindowsTest, WndHandlesItsWindowsMessagesUntilDestroyed) {
  auto counter = std::make_unique<Counter>();
  ASSERT_TRUE(counter->CreateEx(0, kClass, u"c", 0, 0, 0, 10, 10, nullptr, 0, kInstance, nullptr));
  // A second CreateEx on an object that already has a window fails.
  EXPECT_FALSE(counter->CreateEx(0, kClass, u"c", 0, 0, 0, 10, 10, nullptr, 0, kInstance, nullptr));
  HWND h = counter->GetSafeHwnd();
  // The class's own procedure still runs as the default.
  EXPECT_EQ(SendMessageW(h, WM_USER, 4, 0), 9);
  EXPECT_TRUE(PostMessageW(h, WM_USER + 2, 0, 0));
  PumpMessages();
  EXPECT_EQ(counter->count, 2);
  EXPECT_EQ(counter->last, WM_USER + 2);
  EXPECT_EQ(TakeReceived().size(), 2u);

  EXPECT_TRUE(PostMessageW(h, WM_USER, 0, 0));
  // Destroying the object destroys its window, and the message posted to it before is dropped with
  // it.
  counter.reset();
  EXPECT_FALSE(IsWindow(h));
  EXPECT_EQ(PumpMessages(), 0u);
}

}  // namespace
}  // namespace kor::platform
