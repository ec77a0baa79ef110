#include "vfutils/security/PasswordApi.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <utility>

#include "korutils/Files.h"
#include "korutils/Log.h"
#include "vfutils/folders/AppFolders.h"
#include "vfutils/security/LogSites.h"
#include "vfutils/security/PasswordFile.h"
#include "vfutils/settings/SettingsStore.h"

namespace kor {
namespace {

namespace site = logsite::PasswordApi;

std::uint32_t DigitSum(std::uint32_t key) {
  std::uint32_t sum = 0;
  for (; key != 0; key /= 10)
    sum += key % 10;
  return sum;
}

// Wipes a text this module owns alone (a decoded password) before it is released.
void Wipe(std::string& bytes) {
  if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
}

enum class ReadOutcome { kRead, kNotOpened, kUnreadable, kShort };

// The file's bytes. Nothing at the path is kNotOpened; something there that cannot be opened or
// is no regular file (a FIFO or a device would block or never end) is kUnreadable; a file
// larger than any password file is a short read.
ReadOutcome ReadPasswordFile(const KorString& path, std::string& bytes) {
  if (path.empty()) return ReadOutcome::kNotOpened;
  const int fd = ::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errno == ENOENT ? ReadOutcome::kNotOpened : ReadOutcome::kUnreadable;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return ReadOutcome::kUnreadable;
  }
  if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > Security::kMaxPasswordFileBytes) {
    ::close(fd);
    return ReadOutcome::kShort;
  }
  bytes.assign(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (done < bytes.size()) {
    Wipe(bytes);
    return ReadOutcome::kShort;
  }
  return ReadOutcome::kRead;
}

// The key a lock's setting holds in the store (0 when absent or not a number).
std::uint32_t KeyIn(SettingsStore& store, SettingId id) {
  std::uint32_t key = 0;
  if (!store.TryGetUInt(id, key)) key = 0;
  return key;
}

// Whether a lock other than `except` names `key`.
bool Referenced(SettingsStore& store, std::uint32_t key, SettingId except = 0) {
  for (SettingId id = kFirstSecuritySetting; id <= kLastSecuritySetting; ++id) {
    if (id != except && KeyIn(store, id) == key) return true;
  }
  return false;
}

bool Exists(const KorString& path) {
  struct stat st {};
  return ::lstat(NativePath(path).c_str(), &st) == 0 || errno != ENOENT;
}

// A key from 1 to 32767 that no lock names and no file has.
std::optional<std::uint32_t> NewKey(SettingsStore& store) {
  for (int attempt = 0; attempt < 4096; ++attempt) {
    unsigned char raw[2];
    if (RAND_bytes(raw, sizeof raw) != 1) return std::nullopt;
    const std::uint32_t key = (raw[0] | raw[1] << 8) & 0x7FFF;
    if (key == 0 || Referenced(store, key)) continue;
    const KorString path = PasswordFilePath(key);
    if (path.empty()) return std::nullopt;
    if (!Exists(path)) return key;
  }
  return std::nullopt;
}

// The key of a password file's name: "<1 to 32767>xTx" without leading zeros; nullopt for any
// other name.
std::optional<std::uint32_t> KeyOfFileName(std::u16string_view name) {
  constexpr std::u16string_view kSuffix = u"xTx";
  if (!name.ends_with(kSuffix)) return std::nullopt;
  const std::u16string_view digits = name.substr(0, name.size() - kSuffix.size());
  if (digits.empty() || digits.size() > 5 || digits[0] == u'0') return std::nullopt;
  std::uint32_t key = 0;
  for (const char16_t c : digits) {
    if (c < u'0' || c > u'9') return std::nullopt;
    key = key * 10 + (c - u'0');
  }
  if (key > 0x7FFF) return std::nullopt;
  return key;
}

// Password files that no lock names: left by a call killed between its file and its key, or
// by the settings of a lock lost to another program's save before saves merged. Run with the
// settings file's lock held, so that no set of another program is between its two writes.
// Only the process-wide settings file names the hidden field folder's files; only regular
// files are removed.
void RemoveUnusedFiles(SettingsStore& store) {
  if (store.Path().empty() || store.Path() != SettingsStore::DefaultPath()) return;
  for (const FindRecord& record : FindFiles(HiddenFieldFolder(), u"*xTx")) {
    const auto key = KeyOfFileName(record.name.view());
    if (!key || Referenced(store, *key)) continue;
    const KorString path = PasswordFilePath(*key);
    struct stat st {};
    if (::lstat(NativePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode)) (void)DeleteFile(path);
  }
}

// Key 0 saved under the transaction's lock; a failure is logged and the key stays.
void ResetKey(SettingsStore& store, SettingsStore::Transaction& transaction, SettingId id) {
  if (!store.SetUInt(id, 0, false) || !transaction.Write()) KOR_LOG(site::kKeyNotWritten, "");
}

}  // namespace

KorString PasswordFilePath(std::uint32_t key) {
  const KorString folder = HiddenFieldFolder();
  if (folder.empty()) return {};
  return folder + u"/" + KorString(std::to_string(key)) + u"xTx";
}

KorString ScrambleText(const KorString& text, bool encode, std::uint32_t key) {
  const auto shift = static_cast<char16_t>(DigitSum(key));
  std::u16string out(text.view());
  for (auto& unit : out)
    unit = static_cast<char16_t>(encode ? unit + shift : unit - shift);
  KorString result(out);
  if (!out.empty()) OPENSSL_cleanse(out.data(), out.size() * sizeof(char16_t));
  return result;
}

namespace Security {

// Every operation reads the key with the settings file's lock held and the values other
// programs saved taken up: a key read from this process's older copy could name a file another
// program has since deleted, and a lock without its file is open.

std::uint32_t PasswordSecurity::Key() {
  auto& store = SettingsStoreInstance();
  // Without the lock (logged) or the file, the key in memory is the best answer there is.
  const auto transaction = store.Begin();
  return KeyIn(store, settingId);
}

KorString PasswordSecurity::FilePath() {
  const std::uint32_t key = Key();
  return key == 0 ? KorString() : PasswordFilePath(key);
}

bool PasswordSecurity::IsSet() {
  return Key() != 0;
}

bool PasswordSecurity::SetPassword(const KorString& password) {
  // The slow hash is made before the lock is taken: other programs' saves wait only for the
  // files.
  auto line = Security::HashPassword(password.view());
  if (!line) {
    KOR_LOG(site::kFileShortWrite, "");
    return false;
  }
  auto& store = SettingsStoreInstance();
  auto transaction = store.Begin();
  if (!transaction) {
    Wipe(*line);
    KOR_LOG(site::kKeyNotWritten, "");
    return false;
  }
  const std::uint32_t current = KeyIn(store, settingId);
  const auto key = NewKey(store);
  if (!key) {
    Wipe(*line);
    KOR_LOG(site::kFileNotWritten, "");
    return false;
  }
  const KorString path = PasswordFilePath(*key);
  // Every password goes under a new name: what a killed earlier call left beside another key's
  // file (a hash, if only of a password that never came into force) no later save would remove.
  RemoveStaleTemporaries(HiddenFieldFolder(), u"*xTx");
  const bool written = WriteWholeFileWithMode(path, *line, 0600);
  Wipe(*line);
  if (!written) {
    KOR_LOG(site::kFileShortWrite, "");
    return false;
  }
  // The file first, then the key: a lock never names a file that is not there yet.
  if (!store.SetUInt(settingId, *key, false) || !transaction->Write()) {
    KOR_LOG(site::kKeyNotWritten, "");
    (void)DeleteFile(path);
    return false;
  }
  // The earlier password's file goes with it, unless another lock names it too.
  if (current != 0 && !Referenced(store, current)) (void)DeleteFile(PasswordFilePath(current));
  RemoveUnusedFiles(store);
  return true;
}

void PasswordSecurity::Clear() {
  auto& store = SettingsStoreInstance();
  auto transaction = store.Begin();
  if (!transaction) {
    KOR_LOG(site::kKeyNotWritten, "");
    return;
  }
  const std::uint32_t key = KeyIn(store, settingId);
  if (key == 0) return;
  const KorString path = PasswordFilePath(key);
  ResetKey(store, *transaction, settingId);
  // Another lock naming the same file keeps it.
  if (Referenced(store, key, settingId)) return;
  const int fd = path.empty() ? -1 : ::open(NativePath(path).c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) {
    KOR_LOG(site::kClearFileNotOpened, "");
    return;
  }
  ::close(fd);
  if (!DeleteFile(path)) KOR_LOG(site::kClearFileNotDeleted, "");
}

bool PasswordSecurity::CheckPassword(const KorString& typed, bool keep) {
  auto& store = SettingsStoreInstance();
  std::uint32_t key = 0;
  std::string bytes;
  {
    auto transaction = store.Begin();
    if (!transaction) {
      // Settings that could not be read, or whose lock was not had, may hold a key: the lock's
      // state is unknown, so it is shut.
      KOR_LOG(site::kCheckUnreadable, "the settings file");
      return false;
    }
    key = KeyIn(store, settingId);
    switch (ReadPasswordFile(PasswordFilePath(key), bytes)) {
      case ReadOutcome::kNotOpened:
        // A lock without a file is open, as it always was.
        KOR_LOG(site::kCheckFileNotOpened, "");
        ResetKey(store, *transaction, settingId);
        return true;
      case ReadOutcome::kUnreadable:
        // A file that is there but cannot be read is no way past the lock.
        KOR_LOG(site::kCheckUnreadable, "the password file");
        return false;
      case ReadOutcome::kShort:
        KOR_LOG(site::kCheckShortRead, "");
        return false;
      case ReadOutcome::kRead:
        break;
    }
  }
  // The slow comparison runs without the lock, so other programs' saves do not wait for it.
  StoredPassword stored = ParsePasswordFile(bytes);
  const bool match = VerifyPassword(stored, typed.view(), key);
  const bool outdated = stored.Outdated();
  if (!stored.scrambled.empty())
    OPENSSL_cleanse(stored.scrambled.data(), stored.scrambled.size() * sizeof(char16_t));
  if (!match || (keep && !outdated)) {
    Wipe(bytes);
    return match;
  }
  // The fresh hash of an outdated form is made before the lock too: it takes as long as the
  // comparison.
  std::optional<std::string> fresh;
  if (keep) {
    auto hashed = Security::HashPassword(typed.view());
    if (hashed) fresh = std::move(*hashed);
    if (!fresh) {
      Wipe(bytes);
      KOR_LOG(site::kFileShortWrite, "");
      return true;
    }
  }
  // Consuming the password, or storing it afresh, needs the lock again, and acts only while the
  // lock still holds the file that matched. Otherwise another program set, cleared or consumed
  // the password meanwhile, and its word stands: the check came before it.
  auto transaction = store.Begin();
  const KorString path = PasswordFilePath(key);
  std::string now;
  const bool same = transaction && KeyIn(store, settingId) == key &&
                    ReadPasswordFile(path, now) == ReadOutcome::kRead && now == bytes;
  Wipe(bytes);
  Wipe(now);
  if (!same) {
    if (!transaction) KOR_LOG(site::kKeyNotWritten, "");
    if (fresh) Wipe(*fresh);
    return true;
  }
  if (fresh) {
    // An earlier form or a cheaper hash is replaced while the password is at hand.
    if (!WriteWholeFileWithMode(path, *fresh, 0600)) KOR_LOG(site::kFileShortWrite, "");
    Wipe(*fresh);
    return true;
  }
  ResetKey(store, *transaction, settingId);
  if (!Referenced(store, key, settingId) && !DeleteFile(path))
    KOR_LOG(site::kConsumedFileNotDeleted, "");
  return true;
}

}  // namespace Security

SessionPassword::SessionPassword(const KorString& initial) {
  if (initial.empty()) return;
  const KorString plain = ScrambleText(initial, false, kSessionPasswordKey);
  (void)SetPassword(plain);
  OPENSSL_cleanse(const_cast<char16_t*>(plain.data()), plain.length() * sizeof(char16_t));
}

bool SessionPassword::IsSet() {
  return !stored.empty();
}

void SessionPassword::Clear() {
  stored.Clear();
}

bool SessionPassword::SetPassword(const KorString& password) {
  auto line = Security::HashPassword(password.view());
  if (!line) return false;
  stored = KorString(*line);
  return true;
}

bool SessionPassword::CheckPassword(const KorString& typed, bool keep) {
  // No password: only the empty text matches, as the decoded empty text always did.
  if (stored.empty()) return typed.empty();
  const auto parsed = Security::ParsePasswordFile(stored.ToUtf8());
  if (!Security::VerifyPassword(parsed, typed.view(), kSessionPasswordKey)) return false;
  if (!keep) stored.Clear();
  return true;
}

boost::shared_ptr<Security::PasswordSecurity> CreatePasswordSecurity(SettingId settingId) {
  return boost::make_shared<Security::PasswordSecurity>(settingId);
}

boost::shared_ptr<SessionPassword> CreateSessionPassword(const KorString& initial) {
  return boost::make_shared<SessionPassword>(initial);
}

}  // namespace kor
