// Kills a process at random moments while it sets a lock's password over and over, alternating
// between two, and checks after every kill that the key in the settings file names a complete
// hashed password file; every tenth time also that the earlier or the new password checks.
//
// Usage: password_kill_test [kills]   (default 210, at least 200). Exit 0 on success, 1 with a
// message.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "KillLoop.h"
#include "korutils/Files.h"
#include "korutils/Folders.h"
#include "vfutils/folders/AppFolders.h"
#include "vfutils/security/PasswordApi.h"
#include "vfutils/security/PasswordFile.h"
#include "vfutils/settings/SettingsStore.h"

namespace {

using kor::KorString;
using kor::test::Fail;
constexpr kor::SettingId kLock = 1009;

[[noreturn]] void SetForever(int readyFd) {
  auto lock = kor::CreatePasswordSecurity(kLock);
  kor::test::SignalReady(readyFd);
  for (unsigned n = 0;; ++n)
    (void)lock->SetPassword(n % 2 ? u"passA" : u"passB");
}

}  // namespace

int main(int argc, char** argv) {
  const int kills = std::max(200, argc > 1 ? std::atoi(argv[1]) : 210);
  const std::string root =
      std::filesystem::temp_directory_path() / ("password_kill_" + std::to_string(::getpid()));
  std::filesystem::create_directories(root);
  kor::SetUserSettingsFolder(KorString(root));
  kor::SettingsStore& store = kor::SettingsStoreInstance();
  (void)store.Reload(kor::SettingsStore::DefaultPath());
  auto lock = kor::CreatePasswordSecurity(kLock);
  if (!lock->SetPassword(u"passA")) Fail("the first password could not be set");

  kor::test::RunKills({
      .kills = kills,
      .longestDelay = std::chrono::milliseconds(700),
      .child = SetForever,
      .check =
          [&](int kill) {
            if (!store.Reload(KorString()))
              Fail("the settings file cannot be read after kill " + std::to_string(kill));
            std::uint32_t key = 0;
            if (!store.TryGetUInt(kLock, key) || key == 0)
              Fail("no key after kill " + std::to_string(kill));
            const auto bytes = kor::ReadWholeFile(kor::PasswordFilePath(key));
            if (!bytes) {
              Fail("key " + std::to_string(key) + " names no file after kill " +
                   std::to_string(kill));
            }
            const auto stored = kor::Security::ParsePasswordFile(*bytes);
            if (stored.form != kor::Security::StoredPassword::Form::kHashed)
              Fail("a torn password file after kill " + std::to_string(kill));
            if (kill % 10 == 0 && !kor::Security::VerifyPassword(stored, u"passA", key) &&
                !kor::Security::VerifyPassword(stored, u"passB", key))
              Fail("neither password checks after kill " + std::to_string(kill));
          },
  });
  std::filesystem::remove_all(root);
  std::printf("password_kill_test: %d kills, a password in force after each\n", kills);
  return 0;
}
