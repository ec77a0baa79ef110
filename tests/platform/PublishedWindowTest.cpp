/*
 * Tests FindWindowW against windows of this process and against windows that another process has
 * made visible with PublishWindow. Class names match regardless of case, titles only exactly.
 * StartPublisher forks a child that reports over a pipe, and ReadLine reads that pipe one line at
 * a time, so the parent can see each message the child's window gets with its arguments. The
 * parent sees the child's window through a proxy handle, which must stop working when Stop kills
 * the child. A later publisher with the same title must get a new handle.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "TestSupport.h"
#include "platform/Windows.h"

namespace kor::platform {
namespace {

using namespace std::chrono_literals;

using PublishedWindowTest = test::RuntimeFolderTest;

// Set in the child before its window exists, since ReportingProc writes here.
int gReport = -1;  // the child's pipe to the test

LRESULT ReportingProc(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
  const std::string line =
      std::to_string(message) + " " + std::to_string(wParam) + " " + std::to_string(lParam) + "\n";
  (void)!::write(gReport, line.data(), line.size());
  // The sum lets the parent check SendMessageW's result, for example 40 + 2 = 42.
  return static_cast<LRESULT>(wParam) + lParam;
}

// A child that publishes a window of class "AlarmClass" titled `title`, writes "ready\n" (or
// "refused\n") and then one line per message its window gets, until killed.
pid_t StartPublisher(const char16_t* title, int& report) {
  int fds[2];
  // The child keeps the write end and the parent the read end.
  EXPECT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    gReport = fds[1];
    WNDCLASSW wc{};
    wc.lpfnWndProc = ReportingProc;
    wc.lpszClassName = u"AlarmClass";
    (void)RegisterClassW(&wc);  // a refusal shows as the window not published
    const HWND hwnd =
        CreateWindowExW(0, u"AlarmClass", title, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    const bool published = PublishWindow(hwnd).ok();
    const char* line = published ? "ready\n" : "refused\n";
    (void)!::write(fds[1], line, std::strlen(line));
    // A refused child exits at once; Stop still reaps it.
    if (!published) ::_exit(0);
    (void)RunMessagesUntil([] { return false; }, 3600s);  // until killed
    ::_exit(0);
  }
  ::close(fds[1]);
  // The caller owns this read end and must close it through Stop.
  report = fds[0];
  return child;
}

std::string ReadLine(int fd) {
  std::string line;
  char c = 0;
  // Reading one byte at a time consumes nothing past the newline; at end of pipe or on an error
  // the partial line is returned.
  while (::read(fd, &c, 1) == 1 && c != '\n')
    line += c;
  return line;
}

// Waiting after the kill reaps the child, so no zombie remains and its end of the pipe is closed.
void Stop(pid_t child, int report) {
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(report);
}

LRESULT Sum(HWND, UINT, WPARAM wParam, LPARAM lParam) {
  return static_cast<LRESULT>(wParam) + lParam;
}

TEST_F(PublishedWindowTest, OwnWindowsAreFoundByClassIgnoringCaseAndExactTitle) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = Sum;
  wc.lpszClassName = u"FindMeClass";
  ASSERT_NE(RegisterClassW(&wc), 0);
  const HWND hwnd = CreateWindowExW(0, u"FindMeClass", u"Title", 0, 0, 0, 0, 0, nullptr, nullptr,
                                    nullptr, nullptr);
  EXPECT_EQ(FindWindowW(u"findmeCLASS", u"Title"), hwnd);
  EXPECT_EQ(FindWindowW(u"FindMeClass", nullptr), hwnd);
  // The title comparison is case-sensitive.
  EXPECT_EQ(FindWindowW(u"FindMeClass", u"title"), nullptr);
  EXPECT_EQ(FindWindowW(u"OtherClass", u"Title"), nullptr);
  EXPECT_TRUE(DestroyWindow(hwnd));
  // Once the window is destroyed it is not found, though its class is still registered.
  EXPECT_EQ(FindWindowW(u"FindMeClass", u"Title"), nullptr);
  EXPECT_TRUE(UnregisterClassW(u"FindMeClass", nullptr));
}

TEST_F(PublishedWindowTest, AnotherProcessesWindowTakesPostsAndSendsUntilItsProcessEnds) {
  EXPECT_EQ(FindWindowW(u"AlarmClass", u"Server-me_FieldKit"), nullptr);
  int report = -1;
  const pid_t child = StartPublisher(u"Server-me_FieldKit", report);
  // Waiting for "ready" makes sure the window is published before the lookups.
  ASSERT_EQ(ReadLine(report), "ready");

  // A second publisher of the same class and title is refused; another title is not found.
  int secondReport = -1;
  const pid_t second = StartPublisher(u"Server-me_FieldKit", secondReport);
  EXPECT_EQ(ReadLine(secondReport), "refused");
  Stop(second, secondReport);
  EXPECT_EQ(FindWindowW(u"AlarmClass", u"Server-me_Other"), nullptr);

  const HWND proxy = FindWindowW(u"alarmclass", u"Server-me_FieldKit");
  ASSERT_NE(proxy, nullptr);
  EXPECT_TRUE(IsWindow(proxy));
  // Repeated lookups return the same proxy rather than a new handle each time.
  EXPECT_EQ(FindWindowW(u"AlarmClass", u"Server-me_FieldKit"), proxy);  // one handle, one link
  EXPECT_TRUE(PostMessageW(proxy, WM_USER + 1, 7, -3));
  EXPECT_EQ(ReadLine(report), std::to_string(WM_USER + 1) + " 7 -3");
  // The send waits for the child's procedure and returns its result, 40 + 2.
  EXPECT_EQ(SendMessageW(proxy, WM_APP, 40, 2), 42);
  EXPECT_EQ(ReadLine(report), std::to_string(WM_APP) + " 40 2");

  Stop(child, report);
  EXPECT_FALSE(IsWindow(proxy));
  EXPECT_FALSE(PostMessageW(proxy, WM_USER, 0, 0));
  // A send to the dead window returns 0 rather than blocking.
  EXPECT_EQ(SendMessageW(proxy, WM_USER, 1, 1), 0);
  EXPECT_EQ(FindWindowW(u"AlarmClass", u"Server-me_FieldKit"), nullptr);

  // The killed publisher's files do not stand in the way of the next.
  const pid_t next = StartPublisher(u"Server-me_FieldKit", report);
  EXPECT_EQ(ReadLine(report), "ready");
  EXPECT_FALSE(IsWindow(proxy));
  const HWND again = FindWindowW(u"AlarmClass", u"Server-me_FieldKit");
  EXPECT_NE(again, nullptr);
  // The new publisher's window gets a fresh handle; the old proxy stays dead.
  EXPECT_NE(again, proxy);
  EXPECT_TRUE(IsWindow(again));
  Stop(next, report);
}

}  // namespace
}  // namespace kor::platform
