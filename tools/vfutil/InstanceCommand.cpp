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

extern char** environ;

namespace vfutil {
namespace {

const std::vector<std::string>& Kinds() {
  static const std::vector<std::string> kinds{"second-copy", "loader", "splash"};
  return kinds;
}

std::string NameOf(const std::string& kind) {
  if (kind == "second-copy") return kor::SecondCopyLockName().ToUtf8();
  if (kind == "loader") return kor::LoaderSecondCopyLockName().ToUtf8();
  return kor::SplashScreenName().ToUtf8();
}

// Scripts wait for these lines while the command goes on running.
void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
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

std::chrono::milliseconds Seconds(double seconds, const char* option) {
  if (!(seconds >= 0 && seconds <= 86400)) {
    char given[32];
    std::snprintf(given, sizeof given, "%g", seconds);
    throw UsageError(std::string(option) + " " + given + ": give seconds from 0 to 86400");
  }
  return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
}

// Runs the command with the lock held and leaves with its exit status.
[[noreturn]] void RunLocked(const std::string& kind, double waitS,
                            const std::vector<std::string>& command) {
  const auto wait = Seconds(waitS, "--wait");
  const std::string name = NameOf(kind);
  kor::platform::InstanceLock lock;
  auto got = lock.Acquire(name, wait);
  if (!got) throw Failure(got.error());
  if (!*got) {
    const auto holder = lock.BusyHolder();
    throw Failure(kind + ": held by pid " + (holder ? std::to_string(*holder) : "unknown"));
  }
  std::vector<char*> argv;
  for (const auto& arg : command)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::fflush(stdout);
  pid_t child = 0;
  if (const int error = ::posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ)) {
    throw Failure(command[0] + ": " + std::strerror(error));
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) throw Failure(command[0] + ": " + std::strerror(errno));
  }
  lock.Release();
  std::exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

void PrintStatus() {
  for (const auto& kind : Kinds()) {
    const auto holder = kor::platform::LockHolder(NameOf(kind));
    Say(holder ? kind + " held " + std::to_string(*holder) : kind + " free");
  }
}

void PrintPath(const std::string& kind) {
  auto path = kor::platform::LockFilePath(NameOf(kind));
  if (!path) throw Failure(path.error());
  Say(*path);
}

void Listen(const std::string& kind, std::int64_t timeoutMs) {
  if (timeoutMs < 0) throw UsageError("--timeout " + std::to_string(timeoutMs) + ": not below 0");
  kor::platform::NamedSignal signal;
  if (auto listening = signal.Listen(NameOf(kind)); !listening) {
    throw Failure(kind + ": " + listening.error());
  }
  Say("listening");
  if (!signal.Wait(std::chrono::milliseconds(timeoutMs))) {
    throw Failure(kind + ": no signal within " + std::to_string(timeoutMs) + " ms");
  }
  Say("signalled");
}

void Signal(const std::string& kind) {
  auto sent = kor::platform::SendSignal(NameOf(kind));
  if (!sent) throw Failure(kind + ": " + sent.error());
  if (!*sent) throw Failure(kind + ": nobody listens");
  Say("delivered");
}

// The status-alarm server's window: prints each posted message; ends at the 16th.
int gMessages = 0;

kor::platform::LRESULT AlarmWindowProc(kor::platform::HWND, kor::platform::UINT message,
                                       kor::platform::WPARAM wParam, kor::platform::LPARAM lParam) {
  Say(std::to_string(message) + " " + std::to_string(wParam) + " " + std::to_string(lParam));
  ++gMessages;
  return 1;
}

void RunAlarmServer(double forS) {
  namespace p = kor::platform;
  const auto duration = Seconds(forS, "--for");
  p::WNDCLASSW wc{};
  wc.lpfnWndProc = AlarmWindowProc;
  wc.lpszClassName = u"AfxStatusAlarmServer";
  if (!p::RegisterClassW(&wc)) throw Failure("AfxStatusAlarmServer: class not registered");
  const kor::KorString title = kor::StatusAlarmServerNames().second;
  const p::HWND window = p::CreateWindowExW(0, u"AfxStatusAlarmServer", title.c_str(), 0, 0, 0, 0,
                                            0, nullptr, nullptr, nullptr, nullptr);
  if (!window) throw Failure("AfxStatusAlarmServer: window not created");
  if (auto published = p::PublishWindow(window); !published) {
    throw Failure(title.ToUtf8() + ": " + published.error());
  }
  Say("ready");
  p::RunMessagesUntil([] { return gMessages >= 16; }, duration);
  p::DestroyWindow(window);
}

void FindAlarmServer() {
  if (!kor::FindStatusAlarmServer()) throw Failure("no status-alarm server runs");
  Say("found");
}

void PostAlarm(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) {
  const kor::platform::HWND server = kor::FindStatusAlarmServer();
  if (!server) throw Failure("no status-alarm server runs");
  if (!kor::platform::PostMessageW(server, message, wParam, lParam)) {
    throw Failure("the status-alarm server is gone");
  }
  Say("posted");
}

void AddInstanceCommand(CLI::App& app) {
  auto* instance = app.add_subcommand(
      "instance", "Instance names, single-instance locks and signals of the programs");
  instance->require_subcommand(1);
  const auto kinds = CLI::IsMember(Kinds());

  instance->add_subcommand("names", "Print the instance names as 'Name: value' lines")
      ->callback(PrintNames);

  struct LockArgs {
    std::string kind;
    double waitS = 0;
    std::vector<std::string> command;
  };
  auto lockArgs = std::make_shared<LockArgs>();
  auto* lock = instance->add_subcommand(
      "lock", "Hold a lock while COMMAND runs (exit: its status); busy: exit 1");
  lock->add_option("kind", lockArgs->kind, "second-copy, loader or splash")
      ->required()
      ->check(kinds);
  lock->add_option("--wait", lockArgs->waitS, "Seconds to wait for a busy lock")
      ->capture_default_str();
  lock->add_option("command", lockArgs->command, "The command and its arguments (after --)")
      ->required();
  lock->callback([lockArgs] { RunLocked(lockArgs->kind, lockArgs->waitS, lockArgs->command); });

  instance->add_subcommand("status", "Print 'KIND free' or 'KIND held PID' for each lock")
      ->callback(PrintStatus);

  auto kind = std::make_shared<std::string>();
  auto* path = instance->add_subcommand("path", "Print the lock file of a kind");
  path->add_option("kind", *kind, "second-copy, loader or splash")->required()->check(kinds);
  path->callback([kind] { PrintPath(*kind); });

  auto timeout = std::make_shared<std::int64_t>(10000);
  auto* listen = instance->add_subcommand(
      "listen", "Print 'listening', then 'signalled' when a signal comes; exit 1 at the timeout");
  listen->add_option("kind", *kind, "second-copy, loader or splash")->required()->check(kinds);
  listen->add_option("--timeout", *timeout, "Milliseconds to wait")->capture_default_str();
  listen->callback([kind, timeout] { Listen(*kind, *timeout); });

  auto* signal =
      instance->add_subcommand("signal", "Signal the listener; exit 1 when none listens");
  signal->add_option("kind", *kind, "second-copy, loader or splash")->required()->check(kinds);
  signal->callback([kind] { Signal(*kind); });

  auto forS = std::make_shared<double>(10);
  auto* server = instance->add_subcommand(
      "alarm-server",
      "Publish the status-alarm window, print 'ready', then 'MSG WPARAM LPARAM' per posted "
      "message; ends after S seconds or at message 16; exit 1 when one runs already");
  server->add_option("--for", *forS, "Seconds to serve")->capture_default_str();
  server->callback([forS] { RunAlarmServer(*forS); });

  instance->add_subcommand("find-alarm-server", "Print 'found' when a status-alarm server runs")
      ->callback(FindAlarmServer);

  struct PostArgs {
    std::uint32_t message = 0;
    std::uint64_t wParam = 0;
    std::int64_t lParam = 0;
  };
  auto postArgs = std::make_shared<PostArgs>();
  auto* post = instance->add_subcommand(
      "post-alarm", "Post a message to the status-alarm server; exit 1 when none runs");
  post->add_option("msg", postArgs->message, "Message number")->required();
  post->add_option("wparam", postArgs->wParam, "WPARAM")->required();
  post->add_option("lparam", postArgs->lParam, "LPARAM")->required();
  post->callback([postArgs] { PostAlarm(postArgs->message, postArgs->wParam, postArgs->lParam); });
}
VFUTIL_COMMAND(AddInstanceCommand);

}  // namespace
}  // namespace vfutil
