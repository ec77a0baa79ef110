#pragma once
// Password locks: a password kept across restarts (PasswordSecurity) or only in memory
// (SessionPassword), both behind the PasswordLock interface and handed out by shared pointer.
//
// PasswordSecurity keeps its key (1 to 32767; 0 = no password) in its "Security" setting of the
// process-wide settings store and the password in HiddenFieldFolder() + "/<key>xTx". The file
// holds a salted slow hash, one ASCII line
//   pbkdf2-sha256$600000$<16 salt bytes, hex>$<32 hash bytes, hex>\n
// (PBKDF2-HMAC-SHA256 over the password's UTF-16LE code units; see PasswordFile.h), written
// crash-safely with mode 0600 from its first byte. Files of the earlier scrambled form are still
// checked, and rewritten in the hashed form by the next successful check with keep.
//
// Other programs set, clear and check the same locks: every operation reads the key, and acts on
// it and on the files, with the settings file's lock held (SettingsStore::Begin) and the keys
// other programs saved taken up, and saves the key merged into the file. So two programs
// setting two locks at once keep both, a check never reads a key whose file another program is
// replacing, and a set that reported success leaves its password in force.
//
//   IsSet          the key setting, as the file holds it now, is not 0.
//   SetPassword    hashes the password, then, under the lock, writes a file under a key that no
//                  lock names and no file has, then the key; on any failure (the lock not had
//                  within its wait included) false, and the earlier password stays in force. On
//                  success the earlier key's file is deleted, and so is every password file no
//                  lock names (left by a killed call, or by a key lost before saves merged).
//   Clear          key 0, file deleted.
//   CheckPassword  true when the typed text equals the password (exactly, case counts); without
//                  keep a match consumes the password (as Clear). The slow comparison runs
//                  without the lock; a match is consumed only while the lock still holds the
//                  same key and file (a password set meanwhile stays). A lock whose file is not
//                  there is open: the check returns true and the key becomes 0. A file that is
//                  there but cannot be read (no permission, a folder, a FIFO, a device), or a
//                  settings file that could not be read or locked, keeps the lock shut: false,
//                  nothing changed, logged as (PasswordApi, 1001).
// Failures are logged (PasswordApi, line) as in security/LogSites.h; no password, hash or salt
// is ever logged. A lock is used from one thread at a time, with the settings store's rules.

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>

#include "korutils/KorString.h"
#include "vfutils/Export.h"

namespace kor {

using SettingId = std::uint32_t;

class VFUTILS_EXPORT PasswordLock {
 public:
  virtual ~PasswordLock() = default;
  [[nodiscard]] virtual bool IsSet() = 0;
  virtual void Clear() = 0;
  [[nodiscard]] virtual bool SetPassword(const KorString& password) = 0;
  [[nodiscard]] virtual bool CheckPassword(const KorString& typed, bool keep) = 0;
};

namespace Security {

class VFUTILS_EXPORT PasswordSecurity : public PasswordLock {
 public:
  // id: one of the "Security" settings, 1000 to 1010.
  explicit PasswordSecurity(SettingId id) : settingId(id) {}
  [[nodiscard]] bool IsSet() override;
  void Clear() override;
  [[nodiscard]] bool SetPassword(const KorString& password) override;
  [[nodiscard]] bool CheckPassword(const KorString& typed, bool keep) override;

  // The key in force (0 when none) and the file it names (empty for key 0).
  std::uint32_t Key();
  KorString FilePath();

  SettingId settingId;
};

}  // namespace Security

// The password file of a key: HiddenFieldFolder() + "/<key>xTx" (empty while that folder is).
VFUTILS_EXPORT KorString PasswordFilePath(std::uint32_t key);

// The earlier reversible form: every UTF-16 unit shifted by the sum of the key's decimal
// digits, up when encoding, down when decoding, modulo 65536. Kept to read old files and the
// initial value callers hand to CreateSessionPassword; never used to store anything new.
VFUTILS_EXPORT KorString ScrambleText(const KorString& text, bool encode, std::uint32_t key);

// The key of the scrambled texts callers pass to CreateSessionPassword.
inline constexpr std::uint32_t kSessionPasswordKey = 6142;

class VFUTILS_EXPORT SessionPassword : public PasswordLock {
 public:
  // initial: the password scrambled with kSessionPasswordKey, or empty for none. It is decoded
  // once and only its salted hash is kept.
  explicit SessionPassword(const KorString& initial);
  [[nodiscard]] bool IsSet() override;
  void Clear() override;
  [[nodiscard]] bool SetPassword(const KorString& password) override;
  [[nodiscard]] bool CheckPassword(const KorString& typed, bool keep) override;

 private:
  KorString stored;  // the hash line of PasswordFile.h, empty when no password is set
};

// Made with boost::make_shared (one allocation), like the event sinks.
VFUTILS_EXPORT boost::shared_ptr<Security::PasswordSecurity> CreatePasswordSecurity(
    SettingId settingId);
VFUTILS_EXPORT boost::shared_ptr<SessionPassword> CreateSessionPassword(const KorString& initial);

}  // namespace kor
