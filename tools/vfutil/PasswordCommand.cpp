// vfutil password: the password locks of the "Security" settings and a session password.
// Passwords are read from standard input, never from the command line, and never printed.

#include <openssl/crypto.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "Command.h"
#include "Json.h"
#include "korutils/Files.h"
#include "vfutils/security/PasswordApi.h"
#include "vfutils/security/PasswordFile.h"
#include "vfutils/settings/SettingsStore.h"

namespace vfutil {
namespace {

struct PasswordOptions {
  std::string lock;
  bool keep = false;
  bool json = false;
};

// 1000 to 1010 or its key, "PasswordKey1000" to "PasswordKey1010".
kor::Result<kor::SettingId> ResolveLock(const std::string& text) {
  kor::SettingId id = 0;
  if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos &&
      text.size() <= 5)
    id = static_cast<kor::SettingId>(std::stoul(text));
  else if (const auto named = kor::SettingIdOfKey(kor::KorString(text).view()))
    id = *named;
  if (id < kor::kFirstSecuritySetting || id > kor::kLastSecuritySetting)
    return kor::Fail(
        "'" + text +
        "' names no password lock (1000 to 1010 or PasswordKey1000 to PasswordKey1010)");
  return id;
}

kor::SettingId Lock(const std::string& text) {
  return UsageValue(ResolveLock(text));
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

// A line as text. Bytes that are not UTF-8 are refused rather than turned into U+FFFD: every
// such byte would become the same character, so another text of as many bad bytes would match.
kor::Result<kor::KorString> SecretText(std::string& line, const char* what) {
  kor::KorString text(line);
  std::string back = text.ToUtf8();
  const bool same = back == line;
  Wipe(line);
  Wipe(back);
  if (!same) return kor::Fail(std::string("the ") + what + " on standard input is not UTF-8");
  return text;
}

kor::Result<kor::KorString> ReadSecret(const char* what) {
  std::string line;
  if (!ReadLine(line)) return kor::Fail(std::string("no ") + what + " on standard input");
  return SecretText(line, what);
}

// The locks' keys live in the field settings: a settings file that is there but was not read
// leaves them unknown, and nothing is checked or stored.
void CheckSettingsRead() {
  const auto& store = kor::SettingsStoreInstance();
  if (!store.FileUnread()) return;
  Failed(kor::NativePath(store.Path()) +
         " exists but could not be read: " + store.FileReadFailure().error());
}

// The password file's bytes; nothing when there is none. One that is there but does not read
// ends the command, named with the reader's reason.
std::optional<std::string> PasswordFileBytes(const kor::KorString& path) {
  auto bytes = kor::ReadWholeFile(path, kor::Security::kMaxPasswordFileBytes);
  if (bytes) return std::move(*bytes);
  if (bytes.reason() == kor::ReadError::kAbsent) return std::nullopt;
  Failed(Named(path, bytes).message);
}

void Set(const PasswordOptions& o) {
  const auto id = Lock(o.lock);
  CheckSettingsRead();
  const kor::KorString password = UsageValue(ReadSecret("password"));
  if (!kor::CreatePasswordSecurity(id)->SetPassword(password))
    Failed("the password of lock " + o.lock + " could not be stored; the earlier one stays");
}

void CheckLock(const PasswordOptions& o) {
  const auto id = Lock(o.lock);
  CheckSettingsRead();
  auto lock = kor::CreatePasswordSecurity(id);
  // A password file that is there must read: the lock stays shut and the reason is named.
  if (const kor::KorString path = lock->FilePath(); !path.empty()) (void)PasswordFileBytes(path);
  const kor::KorString typed = UsageValue(ReadSecret("text"));
  if (lock->CheckPassword(typed, o.keep)) {
    Print("match");
    return;
  }
  Print("no match");
  std::fflush(stdout);
  Failed("the text does not match the password of lock " + o.lock);
}

void Clear(const PasswordOptions& o) {
  kor::CreatePasswordSecurity(Lock(o.lock))->Clear();
}

void Status(const PasswordOptions& o) {
  const kor::SettingId id = Lock(o.lock);
  auto lock = kor::CreatePasswordSecurity(id);
  CheckSettingsRead();
  const std::uint32_t key = lock->Key();
  const kor::KorString path = lock->FilePath();
  if (!o.json) {
    Print("set {}", key != 0 ? "true" : "false");
    Print("key {}", key);
    Print("file {}", path);
  }
  const auto bytes = path.empty() ? std::nullopt : PasswordFileBytes(path);
  std::optional<kor::Security::StoredPassword> stored;
  if (bytes) stored = kor::Security::ParsePasswordFile(*bytes);
  const bool hashed = stored && stored->form == kor::Security::StoredPassword::Form::kHashed;
  if (o.json) {
    // No file: form and iterations null; iterations only for the hashed form.
    PrintJson({{"lock", id},
               {"set", key != 0},
               {"key", key},
               {"file", JsonTextOrNull(path)},
               {"form", !stored  ? Json()
                        : hashed ? "pbkdf2-sha256"
                                 : "legacy"},
               {"iterations", hashed ? Json(stored->iterations) : Json()}});
    return;
  }
  if (!stored)
    Print("form none");
  else if (hashed)
    Print("form pbkdf2-sha256 {}", stored->iterations);
  else
    Print("form legacy");
}

// The initial value comes from standard input too: on the command line every user could read
// it in the process list. A line that is not UTF-8 can be no password: it is answered
// "no match" without ending the session.
void Session() {
  const kor::KorString initial = UsageValue(ReadSecret("initial value"));
  auto session = kor::CreateSessionPassword(initial);
  std::string line;
  while (ReadLine(line)) {
    const auto typed = SecretText(line, "text");
    const bool match = typed && session->CheckPassword(*typed, true);
    Print("{}", match ? "match" : "no match");
  }
}

}  // namespace

void AddPasswordCommand(Command& tool) {
  Command password =
      tool.Add("password", "Password locks (passwords are read from standard input)");
  password.NeedsSubcommand();
  auto o = std::make_shared<PasswordOptions>();
  const char* lockHelp = "Lock: 1000 to 1010 or PasswordKey1000 to PasswordKey1010";
  Command set = password.Add("set", "Set the password to the first line of standard input");
  set.Text("lock", o->lock, lockHelp).Required();
  set.Action([o] { Set(*o); });
  Command check =
      password.Add("check", "Check the first line of standard input: match or no match");
  check.Text("lock", o->lock, lockHelp).Required();
  check.Flag("--keep", o->keep, "Keep the password after a match (else it is consumed)");
  check.Action([o] { CheckLock(*o); });
  Command clear = password.Add("clear", "Remove the password");
  clear.Text("lock", o->lock, lockHelp).Required();
  clear.Action([o] { Clear(*o); });
  Command status = password.Add("status", "Print set, key, file and the file's form");
  status.Text("lock", o->lock, lockHelp).Required();
  JsonFlag(status, o->json);
  status.Action([o] { Status(*o); });
  Command session = password.Add(
      "session",
      "Make a session password from the first line of standard input (the callers' scrambled "
      "form), then check each further line against it (kept on match)");
  session.Action(Session);
}

}  // namespace vfutil
