#include "vfutils/security/PasswordApi.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "korutils/Files.h"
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

// Stores the new key with its file written through, or restores the earlier value.
bool StoreKey(SettingId id, std::uint32_t key, std::optional<std::uint32_t> earlier) {
  auto& store = SettingsStoreInstance();
  if (store.SetUInt(id, key, false) && store.WriteFile()) return true;
  KOR_LOG(site::kKeyNotWritten, "");
  if (earlier)
    (void)store.SetUInt(id, *earlier, false);
  else
    (void)store.DeleteSetting(id, false);
  return false;
}

// Key 0 with the settings file written; a failed write is logged, the key in memory is 0.
void ResetKey(SettingId id) {
  auto& store = SettingsStoreInstance();
  if (!store.SetUInt(id, 0, false) || !store.WriteFile()) KOR_LOG(site::kKeyNotWritten, "");
}

// A key from 1 to 32767 that is not `current` and names no existing file (another lock's).
std::optional<std::uint32_t> NewKey(std::uint32_t current) {
  for (int attempt = 0; attempt < 4096; ++attempt) {
    unsigned char raw[2];
    if (RAND_bytes(raw, sizeof raw) != 1) return std::nullopt;
    const std::uint32_t key = (raw[0] | raw[1] << 8) & 0x7FFF;
    if (key == 0 || key == current) continue;
    const KorString path = PasswordFilePath(key);
    if (path.empty()) return std::nullopt;
    struct stat st {};
    if (::lstat(NativePath(path).c_str(), &st) == 0 || errno != ENOENT) continue;
    return key;
  }
  return std::nullopt;
}

bool WriteHashed(const KorString& path, const KorString& password) {
  auto line = Security::HashPassword(password.view());
  if (!line) return false;
  const bool written = WriteWholeFileWithMode(path, *line, 0600);
  Wipe(*line);
  return written;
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

std::uint32_t PasswordSecurity::Key() {
  std::uint32_t key = 0;
  if (!SettingsStoreInstance().TryGetUInt(settingId, key)) key = 0;
  return key;
}

KorString PasswordSecurity::FilePath() {
  const std::uint32_t key = Key();
  return key == 0 ? KorString() : PasswordFilePath(key);
}

bool PasswordSecurity::IsSet() {
  return Key() != 0;
}

bool PasswordSecurity::SetPassword(const KorString& password) {
  std::uint32_t current = 0;
  std::optional<std::uint32_t> earlier;
  if (SettingsStoreInstance().TryGetUInt(settingId, current)) earlier = current;
  const auto key = NewKey(current);
  if (!key) {
    KOR_LOG(site::kFileNotWritten, "");
    return false;
  }
  const KorString path = PasswordFilePath(*key);
  // Every password goes under a new name: what a killed earlier call left beside another key's
  // file (a hash, if only of a password that never came into force) no later save would remove.
  RemoveStaleTemporaries(HiddenFieldFolder(), u"*xTx");
  if (!WriteHashed(path, password)) {
    KOR_LOG(site::kFileShortWrite, "");
    return false;
  }
  if (!StoreKey(settingId, *key, earlier)) {
    (void)DeleteFile(path);
    return false;
  }
  // The earlier password's file goes with it; a failure leaves only an unreferenced file.
  if (current != 0) (void)DeleteFile(PasswordFilePath(current));
  return true;
}

void PasswordSecurity::Clear() {
  if (!IsSet()) return;
  const KorString path = FilePath();
  ResetKey(settingId);
  const int fd = path.empty() ? -1 : ::open(NativePath(path).c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) {
    KOR_LOG(site::kClearFileNotOpened, "");
    return;
  }
  ::close(fd);
  if (!DeleteFile(path)) KOR_LOG(site::kClearFileNotDeleted, "");
}

bool PasswordSecurity::CheckPassword(const KorString& typed, bool keep) {
  // Settings that could not be read may hold a key: the lock's state is unknown, so it is shut.
  if (SettingsStoreInstance().FileUnread()) {
    KOR_LOG(site::kCheckUnreadable, "the settings file");
    return false;
  }
  const std::uint32_t key = Key();
  const KorString path = PasswordFilePath(key);
  std::string bytes;
  switch (ReadPasswordFile(path, bytes)) {
    case ReadOutcome::kNotOpened:
      // A lock without a file is open, as it always was.
      KOR_LOG(site::kCheckFileNotOpened, "");
      ResetKey(settingId);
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
  StoredPassword stored = ParsePasswordFile(bytes);
  Wipe(bytes);
  const bool match = VerifyPassword(stored, typed.view(), key);
  if (!stored.scrambled.empty())
    OPENSSL_cleanse(stored.scrambled.data(), stored.scrambled.size() * sizeof(char16_t));
  if (!match) return false;
  if (keep) {
    // An earlier form or a cheaper hash is replaced while the password is at hand.
    if (stored.Outdated() && !WriteHashed(path, typed)) KOR_LOG(site::kFileShortWrite, "");
    return true;
  }
  ResetKey(settingId);
  if (!DeleteFile(path)) KOR_LOG(site::kConsumedFileNotDeleted, "");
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
