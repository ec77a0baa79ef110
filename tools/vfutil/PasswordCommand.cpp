// vfutil password: the password locks of the "Security" settings and a session password.
// Passwords are read from standard input, never from the command line, and never printed.

#include <openssl/crypto.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "Command.h"
#include "korutils/Files.h"
#include "vfutils/security/PasswordApi.h"
#include "vfutils/security/PasswordFile.h"
#include "vfutils/settings/SettingsStore.h"

namespace vfutil {
namespace {

struct PasswordOptions {
  std::string lock;
  std::string initial;
  bool keep = false;
};

// 1000 to 1010 or its key, "PasswordKey1000" to "PasswordKey1010".
kor::SettingId ResolveLock(const std::string& text) {
  kor::SettingId id = 0;
  if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos &&
      text.size() <= 5)
    id = static_cast<kor::SettingId>(std::stoul(text));
  else if (const auto named = kor::SettingIdOfKey(kor::KorString(text).view()))
    id = *named;
  if (id < kor::kFirstSecuritySetting || id > kor::kLastSecuritySetting)
    throw UsageError(
        "'" + text +
        "' names no password lock (1000 to 1010 or PasswordKey1000 to PasswordKey1010)");
  return id;
}

// One line of standard input without its line break; false at the end of the input.
bool ReadLine(std::string& line) {
  if (!std::getline(std::cin, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

void Wipe(std::string& text) {
  if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
}

kor::KorString ReadSecret(const char* what) {
  std::string line;
  if (!ReadLine(line)) throw UsageError(std::string("no ") + what + " on standard input");
  kor::KorString text(line);
  Wipe(line);
  return text;
}

void Set(const PasswordOptions& o) {
  const auto id = ResolveLock(o.lock);
  const kor::KorString password = ReadSecret("password");
  if (!kor::CreatePasswordSecurity(id)->SetPassword(password))
    throw Failure("the password of lock " + o.lock + " could not be stored; the earlier one stays");
}

void Check(const PasswordOptions& o) {
  const auto id = ResolveLock(o.lock);
  const kor::KorString typed = ReadSecret("text");
  if (kor::CreatePasswordSecurity(id)->CheckPassword(typed, o.keep)) {
    std::printf("match\n");
    return;
  }
  std::printf("no match\n");
  std::fflush(stdout);
  throw Failure("the text does not match the password of lock " + o.lock);
}

void Clear(const PasswordOptions& o) {
  kor::CreatePasswordSecurity(ResolveLock(o.lock))->Clear();
}

void Status(const PasswordOptions& o) {
  auto lock = kor::CreatePasswordSecurity(ResolveLock(o.lock));
  const std::uint32_t key = lock->Key();
  const kor::KorString path = lock->FilePath();
  std::printf("set %s\n", key != 0 ? "true" : "false");
  std::printf("key %u\n", key);
  std::printf("file %s\n", path.ToUtf8().c_str());
  const auto bytes =
      path.empty() ? std::nullopt : kor::ReadWholeFile(path, kor::Security::kMaxPasswordFileBytes);
  if (!bytes) {
    std::printf("form none\n");
    return;
  }
  auto stored = kor::Security::ParsePasswordFile(*bytes);
  if (stored.form == kor::Security::StoredPassword::Form::kHashed)
    std::printf("form pbkdf2-sha256 %u\n", stored.iterations);
  else
    std::printf("form legacy\n");
}

void Session(const PasswordOptions& o) {
  auto session = kor::CreateSessionPassword(kor::KorString(o.initial));
  std::string line;
  while (ReadLine(line)) {
    const bool match = session->CheckPassword(kor::KorString(line), true);
    Wipe(line);
    std::printf("%s\n", match ? "match" : "no match");
  }
}

void AddPasswordCommand(CLI::App& app) {
  auto* cmd =
      app.add_subcommand("password", "Password locks (passwords are read from standard input)");
  cmd->require_subcommand(1);
  auto options = std::make_shared<PasswordOptions>();
  const char* lockHelp = "Lock: 1000 to 1010 or PasswordKey1000 to PasswordKey1010";
  auto* set = cmd->add_subcommand("set", "Set the password to the first line of standard input");
  set->add_option("lock", options->lock, lockHelp)->required();
  set->callback([options] { Set(*options); });
  auto* check =
      cmd->add_subcommand("check", "Check the first line of standard input: match or no match");
  check->add_option("lock", options->lock, lockHelp)->required();
  check->add_flag("--keep", options->keep, "Keep the password after a match (else it is consumed)");
  check->callback([options] { Check(*options); });
  auto* clear = cmd->add_subcommand("clear", "Remove the password");
  clear->add_option("lock", options->lock, lockHelp)->required();
  clear->callback([options] { Clear(*options); });
  auto* status = cmd->add_subcommand("status", "Print set, key, file and the file's form");
  status->add_option("lock", options->lock, lockHelp)->required();
  status->callback([options] { Status(*options); });
  auto* session = cmd->add_subcommand(
      "session", "Check each line of standard input against a session password (kept on match)");
  session->add_option("initial", options->initial, "The password in the callers' scrambled form")
      ->required();
  session->callback([options] { Session(*options); });
}
VFUTIL_COMMAND(AddPasswordCommand);

}  // namespace
}  // namespace vfutil
