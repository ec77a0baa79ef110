// vfutil profile: drive the profiler from a script on standard input, or load it from threads.

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <deque>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Command.h"
#include "korutils/Log.h"
#include "vfutils/security/Profiler.h"

namespace vfutil {
namespace {

// Defaults for stress: two threads, each opening 1000 scopes.
struct ProfileOptions {
  int threads = 2;
  int scopes = 1000;
};

// Installs a log sink for the command's lifetime; traces still go to the log file as usual.
class TraceSink {
 public:
  // Keeps the sink that SetLogSink replaced and puts it back on destruction, so nested sinks are
  // restored in reverse order. Copying is deleted so the restore happens only once.
  explicit TraceSink(kor::LogSink sink) : previous_(kor::SetLogSink(std::move(sink))) {}
  ~TraceSink() { kor::SetLogSink(previous_); }
  TraceSink(const TraceSink&) = delete;
  TraceSink& operator=(const TraceSink&) = delete;

 private:
  kor::LogSink previous_;
};

bool IsProfileLine(const kor::LogEntry& e) {
  // rfind from position 0 is a prefix test: it is true only when the text starts with "PROFILE".
  return e.kind == kor::LogKind::kTrace && e.text.rfind("PROFILE", 0) == 0;
}

kor::Result<std::uint32_t> ParseCount(const std::string& text, int lineNumber, const char* what) {
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Only unsigned digits are accepted: "-1", "+1", "12ms" and an empty text all fail. Values above
  // 4294967295 fail with out_of_range.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size())
    return kor::Fail("line " + std::to_string(lineNumber) + ": " + what + " '" + text +
                     "' is not a whole number");
  return value;
}

// Script lines: scope NAME THRESHOLD | check DETAIL | note DETAIL | sleep MS | end | flush.
void Run() {
  TraceSink sink([](const kor::LogEntry& e) {
    if (IsProfileLine(e)) Print("{}", e.text);
  });
  // A deque keeps its elements in place when pushed at the end, so the c_str pointers handed to
  // ProfileScope stay valid. A vector could reallocate and leave them dangling.
  std::deque<std::string> texts;  // the records point at these until the end
  std::vector<std::unique_ptr<kor::ProfileScope>> open;
  std::string line;
  for (int number = 1; std::getline(std::cin, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    std::string rest;
    // `rest` is the rest of the line after the verb, with the blanks that follow the verb dropped.
    std::getline(words >> std::ws, rest);
    const auto where = "line " + std::to_string(number) + ": ";
    // Blank lines are skipped but still counted, so error line numbers match the script.
    if (verb.empty()) continue;
    if (verb == "scope") {
      std::istringstream args(rest);
      std::string name, threshold, extra;
      args >> name >> threshold >> extra;
      if (name.empty() || threshold.empty() || !extra.empty())
        BadUsage(where + "expected 'scope NAME THRESHOLD'");
      const auto ms = UsageValue(ParseCount(threshold, number, "threshold"));
      texts.push_back(name);
      // Scopes nest: check, note and end always act on the one opened last.
      open.push_back(std::make_unique<kor::ProfileScope>(texts.back().c_str(), ms));
    } else if (verb == "check" || verb == "note") {
      if (open.empty()) BadUsage(where + verb + " outside a scope");
      if (rest.empty()) BadUsage(where + "expected '" + verb + " DETAIL'");
      texts.push_back(rest);
      kor::ProfileScope& scope = *open.back();
      if (verb == "check") {
        const bool result = kor::ProfileCheck(scope, &scope.start, texts.back().c_str());
        Print("check {} {}", rest, result ? "true" : "false");
      } else {
        kor::ProfileNote(texts.back().c_str(), scope.start);
      }
    } else if (verb == "sleep") {
      std::this_thread::sleep_for(
          std::chrono::milliseconds(UsageValue(ParseCount(rest, number, "duration"))));
    } else if (verb == "end") {
      if (open.empty()) BadUsage(where + "end without a scope");
      // Destroying the innermost ProfileScope ends it.
      open.pop_back();
    } else if (verb == "flush") {
      kor::FlushProfile();
    } else {
      BadUsage(where + "unknown instruction '" + verb + "'");
    }
    // Flushing after each instruction keeps the printed lines in script order.
    std::fflush(stdout);
  }
  // Scopes still open at the end of the input are destroyed innermost first. Letting the vector
  // destroy them itself would leave the order unspecified.
  while (!open.empty())
    open.pop_back();
}

void Stress(const ProfileOptions& o) {
  // Atomic because the sink can be called from the worker threads at the same time.
  std::atomic<long> opened{0}, checked{0}, closed{0};
  {
    // The inner block removes the sink before the counts are printed.
    TraceSink sink([&](const kor::LogEntry& e) {
      if (!IsProfileLine(e)) return;
      if (e.text == "PROFILE <stress>")
        ++opened;
      else if (e.text.rfind("PROFILE stress check: ", 0) == 0)
        ++checked;
      else if (e.text.rfind("PROFILE </stress>: ", 0) == 0)
        ++closed;
    });
    // The log file is turned back on once the threads are joined and the profile is flushed.
    kor::SetLogFileEnabled(false);  // the counted lines are not worth a log file of their own
    std::vector<std::thread> threads;
    for (int t = 0; t < o.threads; ++t) {
      threads.emplace_back([n = o.scopes] {
        for (int i = 0; i < n; ++i) {
          kor::ProfileScope scope("stress", 0);
          (void)kor::ProfileCheck(scope, &scope.start, "check");
        }
      });
    }
    for (auto& t : threads)
      t.join();
    kor::FlushProfile();
    kor::SetLogFileEnabled(true);
  }
  Print("opened {}\nchecked {}\nclosed {}", opened.load(), checked.load(), closed.load());
}

}  // namespace

void AddProfileCommand(Command& tool) {
  Command profile = tool.Add("profile", "The profiler: scripted scopes and a threaded load");
  profile.NeedsSubcommand();
  auto o = std::make_shared<ProfileOptions>();
  profile
      .Add("run",
           "Run 'scope NAME THRESHOLD', 'check DETAIL', 'note DETAIL', 'sleep MS', 'end', 'flush' "
           "lines from standard input, printing the PROFILE trace lines")
      .Action([] { Run(); });
  Command stress =
      profile.Add("stress", "Open, check and close scopes on threads, flush once, count");
  stress.Integer("--threads", o->threads, "Threads").Between(1, 256);
  // A scope count of 0 starts the threads but opens no scopes.
  stress.Integer("--scopes", o->scopes, "Scopes per thread").Between(0, 10000000);
  stress.Action([o] { Stress(*o); });
}

}  // namespace vfutil
