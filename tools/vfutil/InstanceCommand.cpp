// vfutil instance: the programs' instance names, their single-instance locks and their signals.

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Command.h"
#include "platform/Runtime.h"
#include "platform/Windows.h"
#include "vfutils/desktop/InterAppUtils.h"

// The process environment, passed to the spawned command unchanged so it runs with the tool's own
// variables.
extern char** environ;

namespace vfutil {
namespace {

// The three kinds in the order status prints them. The same list limits every kind argument
// through OneOf.
const std::vector<std::string>& Kinds() {
  static const std::vector<std::string> kinds{"second-copy", "loader", "splash"};
  return kinds;
}

// Maps a kind to its lock or signal name. Any text other than second-copy or loader gets the
// splash-screen name, which relies on OneOf having refused other kinds.
std::string NameOf(const std::string& kind) {
  if (kind == "second-copy") return kor::SecondCopyLockName().ToUtf8();
  if (kind == "loader") return kor::LoaderSecondCopyLockName().ToUtf8();
  return kor::SplashScreenName().ToUtf8();
}

// Scripts wait for these lines while the command goes on running.
void Say(const std::string& line) {
  Print("{}", line);
  // Flushing each line matters when stdout is a pipe. Without it, a waiting script might not see
  // 'listening' or 'ready' until the process ends.
  std::fflush(stdout);
}

void PrintNames() {
  const auto [base, window] = kor::StatusAlarmServerNames();
  Say("InstanceSuffix: " + kor::InstanceSuffix().ToUtf8());
  Say("SecondCopyLockName: " + kor::SecondCopyLockName().ToUtf8());
  Say("SplashScreenName: " + kor::SplashScreenName().ToUtf8());
  Say("LoaderSecondCopyLockName: " + kor::LoaderSecondCopyLockName().ToUtf8());
  Say("StatusAlarmServerBase: " + base.ToUtf8());
  Say("StatusAlarmServerWindow: " + window.ToUtf8());
}

// Turns seconds into milliseconds after a range check, e.g. 1.5 gives 1500 ms. The test is written
// negated so that NaN, which fails every comparison, is refused too.
kor::Result<std::chrono::milliseconds> Seconds(double seconds, const char* option) {
  if (!(seconds >= 0 && seconds <= 86400)) {
    return kor::Fail(std::string(option) + " " + ShortestText(seconds) +
                     ": give seconds from 0 to 86400");
  }
  // The cast truncates, so 0.0015 s becomes 1 ms and 0.0004 s becomes 0.
  return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
}

// Runs the command with the lock held and leaves with its exit status.
[[noreturn]] void RunLocked(const std::string& kind, double waitS,
                            const std::vector<std::string>& command) {
  // A bad --wait is a usage error, raised before any lock is touched.
  const auto wait = UsageValue(Seconds(waitS, "--wait"));
  const std::string name = NameOf(kind);
  kor::platform::InstanceLock lock;
  // A failing acquire ends the command through OperationValue. A false result means the lock
  // stayed busy for the whole wait.
  const bool got = OperationValue(lock.Acquire(name, wait));
  if (!got) {
    const auto holder = lock.BusyHolder();
    // The holder's pid is reported when the lock can name it, else 'unknown'.
    Failed(kind + ": held by pid " + (holder ? std::to_string(*holder) : "unknown"));
  }
  // argv points into the strings of command, which outlive the spawn. posix_spawnp needs the
  // trailing null.
  std::vector<char*> argv;
  for (const auto& arg : command)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // Flushed before the spawn so the tool's buffered output comes before anything the child writes.
  std::fflush(stdout);
  pid_t child = 0;
  // posix_spawnp returns the error number rather than setting errno, and it searches PATH for
  // argv[0].
  if (const int error = ::posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ)) {
    Failed(command[0] + ": " + std::strerror(error));
  }
  int status = 0;
  // waitpid is retried when a signal interrupts it, so the lock is not released while the child
  // still runs.
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) Failed(command[0] + ": " + std::strerror(errno));
  }
  lock.Release();
  // The child's exit code passes through. A child killed by a signal gives 128 plus the signal
  // number, e.g. 137 for signal 9.
  std::exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

// Asks each lock for its holder without taking it, printing e.g. 'loader held 4242' or 'splash
// free'.
void PrintStatus() {
  for (const auto& kind : Kinds()) {
    const auto holder = kor::platform::LockHolder(NameOf(kind));
    Say(holder ? kind + " held " + std::to_string(*holder) : kind + " free");
  }
}

void PrintPath(const std::string& kind) {
  Say(OperationValue(kor::platform::LockFilePath(NameOf(kind))));
}

// The listener is set up and 'listening' is printed before the wait, so a script that signals on
// seeing that line finds a listener already there.
void Listen(const std::string& kind, std::int64_t timeoutMs) {
  if (timeoutMs < 0) BadUsage("--timeout " + std::to_string(timeoutMs) + ": not below 0");
  kor::platform::NamedSignal signal;
  if (auto listening = signal.Listen(NameOf(kind)); !listening) {
    Failed(kind + ": " + listening.error());
  }
  Say("listening");
  // Wait yields false when no signal came within the timeout, and that fails the command.
  if (!signal.Wait(std::chrono::milliseconds(timeoutMs))) {
    Failed(kind + ": no signal within " + std::to_string(timeoutMs) + " ms");
  }
  Say("signalled");
}

void Signal(const std::string& kind) {
  // SendSignal fails on an error and yields false when no listener took the signal. Both end the
  // command, so 'delivered' means a listener received it.
  auto sent = kor::platform::SendSignal(NameOf(kind));
  if (!sent) Failed(kind + ": " + sent.error());
  if (!*sent) Failed(kind + ": nobody listens");
  Say("delivered");
}

// The status-alarm server's window: prints each posted message; message 16, the request to
// close, ends it.
constexpr kor::platform::UINT kCloseMessage = 16;
// Set by the window procedure and read by the message loop's stop test, both on this thread.
bool gClosed = false;

kor::platform::LRESULT AlarmWindowProc(kor::platform::HWND, kor::platform::UINT message,
                                       kor::platform::WPARAM wParam, kor::platform::LPARAM lParam) {
  // Every message is printed as three decimal numbers before it is checked, so the close message
  // is printed too.
  Say(std::to_string(message) + " " + std::to_string(wParam) + " " + std::to_string(lParam));
  if (message == kCloseMessage) gClosed = true;
  // Returns 1 for every message, with no default handling.
  return 1;
}

// A bad --for is a usage error, raised before the window class is registered.
void RunAlarmServer(double forS) {
  namespace p = kor::platform;
  const auto duration = UsageValue(Seconds(forS, "--for"));
  p::WNDCLASSW wc{};
  wc.lpfnWndProc = AlarmWindowProc;
  wc.lpszClassName = u"AfxStatusAlarmServer";
  if (!p::RegisterClassW(&wc)) Failed("AfxStatusAlarmServer: class not registered");
  const kor::KorString title = kor::StatusAlarmServerNames().second;
  const p::HWND window = p::CreateWindowExW(0, u"AfxStatusAlarmServer", title.c_str(), 0, 0, 0, 0,
                                            0, nullptr, nullptr, nullptr, nullptr);
  if (!window) Failed("AfxStatusAlarmServer: window not created");
  // Publishing makes the window findable. 'ready' comes only after it, so a client started on
  // 'ready' can find the server.
  if (auto published = p::PublishWindow(window); !published) {
    Failed(title.ToUtf8() + ": " + published.error());
  }
  Say("ready");
  (void)p::RunMessagesUntil([] { return gClosed; }, duration);  // closed or timed out: both end
  (void)p::DestroyWindow(window);                               // our own window, on this thread
}

// Exit status alone tells whether a server runs. 'found' is printed only on success.
void FindAlarmServer() {
  if (!kor::FindStatusAlarmServer()) Failed("no status-alarm server runs");
  Say("found");
}

// wParam and lParam pass through as given. A post that does not go through is reported as the
// server being gone.
void PostAlarm(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) {
  const kor::platform::HWND server = kor::FindStatusAlarmServer();
  if (!server) Failed("no status-alarm server runs");
  if (!kor::platform::PostMessageW(server, message, wParam, lParam)) {
    Failed("the status-alarm server is gone");
  }
  Say("posted");
}

}  // namespace

// The instance subcommand and its subcommands for names, locks, status, lock paths, signals and
// the status-alarm server.
void AddInstanceCommand(Command& tool) {
  Command instance =
      tool.Add("instance", "Instance names, single-instance locks and signals of the programs");
  instance.NeedsSubcommand();
  struct InstanceOptions {
    std::string kind;
    double waitS = 0;
    std::vector<std::string> command;
    // These defaults match the help texts: listen waits 10000 ms, alarm-server serves 10 s, and
    // lock waits 0 s.
    std::int64_t timeoutMs = 10000;
    double forS = 10;
    std::uint32_t message = 0;
    std::uint64_t wParam = 0;
    std::int64_t lParam = 0;
  };
  // One options struct serves all subcommands. Only the chosen subcommand's fields are filled, and
  // each action lambda's copy of the pointer keeps the struct alive after setup returns.
  auto o = std::make_shared<InstanceOptions>();
  // addKind captures o by reference, which is valid only because it is called within this
  // function.
  const auto addKind = [&o](Command& command) {
    command.Text("kind", o->kind, "second-copy, loader or splash").Required().OneOf(Kinds());
  };

  instance.Add("names", "Print the instance names as 'Name: value' lines").Action(PrintNames);

  Command lock =
      instance.Add("lock", "Hold a lock while COMMAND runs (exit: its status); busy: exit 1");
  addKind(lock);
  lock.Number("--wait", o->waitS, "Seconds to wait for a busy lock").ShowDefault("0");
  lock.Texts("command", o->command, "The command and its arguments (after --)").Required();
  // This action does not come back: RunLocked ends the process with the child's status.
  lock.Action([o] { RunLocked(o->kind, o->waitS, o->command); });

  instance.Add("status", "Print 'KIND free' or 'KIND held PID' for each lock").Action(PrintStatus);

  Command path = instance.Add("path", "Print the lock file of a kind");
  addKind(path);
  path.Action([o] { PrintPath(o->kind); });

  Command listen = instance.Add(
      "listen", "Print 'listening', then 'signalled' when a signal comes; exit 1 at the timeout");
  addKind(listen);
  listen.Integer("--timeout", o->timeoutMs, "Milliseconds to wait").ShowDefault();
  listen.Action([o] { Listen(o->kind, o->timeoutMs); });

  Command signal = instance.Add("signal", "Signal the listener; exit 1 when none listens");
  addKind(signal);
  signal.Action([o] { Signal(o->kind); });

  Command server = instance.Add(
      "alarm-server",
      "Publish the status-alarm window, print 'ready', then 'MSG WPARAM LPARAM' per posted "
      "message; ends after S seconds or when message 16 (close) comes; exit 1 when one runs "
      "already");
  server.Number("--for", o->forS, "Seconds to serve").ShowDefault("10");
  server.Action([o] { RunAlarmServer(o->forS); });

  instance.Add("find-alarm-server", "Print 'found' when a status-alarm server runs")
      .Action(FindAlarmServer);

  Command post = instance.Add("post-alarm",
                              "Post a message to the status-alarm server; exit 1 when none runs");
  // The three numbers are positional and required, e.g. 'post-alarm 16 0 0' sends the close
  // message that ends a running alarm-server.
  post.Integer("msg", o->message, "Message number").Required();
  post.Integer("wparam", o->wParam, "WPARAM").Required();
  post.Integer("lparam", o->lParam, "LPARAM").Required();
  post.Action([o] { PostAlarm(o->message, o->wParam, o->lParam); });
}

}  // namespace vfutil
