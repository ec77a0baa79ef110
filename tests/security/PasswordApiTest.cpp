#include "vfutils/security/PasswordApi.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>

#include "TestSupport.h"
#include "Together.h"
#include "korutils/FileLock.h"
#include "korutils/Files.h"
#include "vfutils/folders/AppFolders.h"
#include "vfutils/security/LogSites.h"
#include "vfutils/security/PasswordFile.h"
#include "vfutils/settings/SettingsStore.h"

namespace kor {
namespace {

using test::LogCapture;
namespace site = logsite::PasswordApi;

std::pair<std::string, int> Pair(const LogSite& s) {
  return {s.module, s.line};
}

class PasswordTest : public test::TempRootsTest {
 protected:
  void SetUp() override {
    TempRootsTest::SetUp();
    detail::ResetFolderCaches();
    (void)SettingsStoreInstance().Reload(SettingsStore::DefaultPath());
  }
  void TearDown() override {
    detail::ResetFolderCaches();
    TempRootsTest::TearDown();
  }
  std::uint32_t StoredKey(SettingId id) {
    std::uint32_t key = 0;
    (void)SettingsStoreInstance().TryGetUInt(id, key);
    return key;
  }
  // The scrambled form earlier versions wrote, placed under `key` for setting `id`.
  void PlaceScrambled(SettingId id, std::uint32_t key, const KorString& password) {
    const KorString scrambled = ScrambleText(password, true, key);
    std::string bytes;
    for (char16_t unit : scrambled.view()) {
      bytes += static_cast<char>(unit & 0xFF);
      bytes += static_cast<char>(unit >> 8);
    }
    test::WriteFile(PasswordFilePath(key).ToUtf8(), bytes);
    ASSERT_TRUE(SettingsStoreInstance().SetUInt(id, key, true));
  }
};

TEST_F(PasswordTest, LockWithoutKeyIsOpenAndLogsTheMissingFile) {
  auto lock = CreatePasswordSecurity(1003);
  EXPECT_FALSE(lock->IsSet());
  LogCapture log;
  EXPECT_TRUE(lock->CheckPassword(u"anything", false));
  EXPECT_EQ(log.errors(), (std::vector{Pair(site::kCheckFileNotOpened)}));
}

// A password file or a settings file that is there but does not read is no way past the lock:
// the check fails, the key stays and the thing in the file's place is left alone.
TEST_F(PasswordTest, LockWithAFileThatDoesNotReadStaysShut) {
  auto lock = CreatePasswordSecurity(1004);
  const std::string path = PasswordFilePath(777).ToUtf8();
  for (const char* kind : {"folder", "fifo"}) {
    SCOPED_TRACE(kind);
    if (std::string(kind) == "folder") {
      ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    } else {
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    }
    ASSERT_TRUE(SettingsStoreInstance().SetUInt(1004, 777, true));
    LogCapture log;
    EXPECT_FALSE(lock->CheckPassword(u"anything", false));
    EXPECT_EQ(log.errors(), (std::vector{Pair(site::kCheckUnreadable)}));
    EXPECT_EQ(StoredKey(1004), 777u);
    EXPECT_TRUE(std::filesystem::exists(path));
    std::filesystem::remove(path);
  }
  // The settings file itself is a folder: the key cannot be known.
  const std::string settings = SettingsStore::DefaultPath().ToUtf8();
  std::filesystem::remove(settings);
  ASSERT_EQ(::mkdir(settings.c_str(), 0700), 0);
  ASSERT_FALSE(SettingsStoreInstance().Reload(SettingsStore::DefaultPath()));
  LogCapture log;
  EXPECT_FALSE(lock->CheckPassword(u"anything", false));
  EXPECT_EQ(log.errors(), (std::vector{Pair(site::kCheckUnreadable)}));
  std::filesystem::remove(settings);
  (void)SettingsStoreInstance().Reload(SettingsStore::DefaultPath());
}

TEST_F(PasswordTest, SetStoresASaltedHashReadableByOwnerOnly) {
  auto lock = CreatePasswordSecurity(1000);
  LogCapture log;
  ASSERT_TRUE(lock->SetPassword(u"Geheim-42"));
  EXPECT_TRUE(lock->IsSet());
  const std::uint32_t key = StoredKey(1000);
  ASSERT_GE(key, 1u);
  ASSERT_LE(key, 32767u);
  const std::string path = PasswordFilePath(key).ToUtf8();
  EXPECT_EQ(path, settings_ + "/vsf_field/" + std::to_string(key) + "xTx");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string content = test::ReadFile(path);
  EXPECT_TRUE(std::regex_match(
      content, std::regex("pbkdf2-sha256\\$600000\\$[0-9a-f]{32}\\$[0-9a-f]{64}\n")))
      << content;
  EXPECT_EQ(content.find("Geheim"), std::string::npos);
  // The key reached the settings file, not only the store in memory.
  SettingsStore reread(SettingsStore::DefaultPath());
  std::uint32_t onDisk = 0;
  EXPECT_TRUE(reread.TryGetUInt(1000, onDisk));
  EXPECT_EQ(onDisk, key);
  EXPECT_TRUE(log.errors().empty());
}

TEST_F(PasswordTest, KeepChecksRepeatAndPlainCheckConsumes) {
  auto lock = CreatePasswordSecurity(1001);
  ASSERT_TRUE(lock->SetPassword(u"abc"));
  const std::string path = lock->FilePath().ToUtf8();
  EXPECT_FALSE(lock->CheckPassword(u"ABC", true));  // exact comparison
  EXPECT_FALSE(lock->CheckPassword(u"ab", true));
  EXPECT_TRUE(lock->CheckPassword(u"abc", true));
  EXPECT_TRUE(lock->CheckPassword(u"abc", true));
  EXPECT_TRUE(lock->CheckPassword(u"abc", false));
  EXPECT_FALSE(lock->IsSet());
  EXPECT_FALSE(FileExists(KorString(path)));
}

TEST_F(PasswordTest, NewPasswordReplacesTheEarlierFile) {
  auto lock = CreatePasswordSecurity(1002);
  ASSERT_TRUE(lock->SetPassword(u"first"));
  const std::uint32_t firstKey = StoredKey(1002);
  const std::string firstPath = lock->FilePath().ToUtf8();
  ASSERT_TRUE(lock->SetPassword(u"second"));
  EXPECT_NE(StoredKey(1002), firstKey);
  EXPECT_FALSE(FileExists(KorString(firstPath)));
  EXPECT_FALSE(lock->CheckPassword(u"first", true));
  EXPECT_TRUE(lock->CheckPassword(u"second", true));
}

// A call killed while writing its file left a temporary under a key no later call picks again:
// the next call removes it (it holds a hash), and only leftovers of processes that are gone.
TEST_F(PasswordTest, SettingAPasswordRemovesWhatAKilledCallLeft) {
  const pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  const std::string hidden = HiddenFieldFolder().ToUtf8();
  const std::string stale = hidden + "/4321xTx.tmp-" + std::to_string(dead) + "-0";
  const std::string running = hidden + "/4322xTx.tmp-" + std::to_string(::getpid()) + "-0";
  test::WriteFile(stale, "pbkdf2-sha256$600000$");
  test::WriteFile(running, "pbkdf2-sha256$600000$");
  ASSERT_TRUE(CreatePasswordSecurity(1002)->SetPassword(u"next"));
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(running));
}

// Files that no lock names (a key lost to another program's save, or a call killed between its
// two writes) go with the next set; names of any other form, and links, stay.
TEST_F(PasswordTest, SettingAPasswordRemovesFilesNoLockNames) {
  namespace fs = std::filesystem;
  const std::string hidden = HiddenFieldFolder().ToUtf8();
  test::WriteFile(PasswordFilePath(555).ToUtf8(), "named by lock 1000");
  ASSERT_TRUE(SettingsStoreInstance().SetUInt(1000, 555, true));
  test::WriteFile(hidden + "/4444xTx", "orphan");
  test::WriteFile(hidden + "/elsewhere", "a user's file");
  fs::create_symlink(hidden + "/elsewhere", hidden + "/4445xTx");
  const char* kept[] = {"555xTx", "04444xTx", "40000xTx", "44xTx.bak", "4445xTx", "elsewhere"};
  for (const char* name : {"04444xTx", "40000xTx", "44xTx.bak"})
    test::WriteFile(hidden + "/" + name, "not a key's file");

  ASSERT_TRUE(CreatePasswordSecurity(1001)->SetPassword(u"next"));
  EXPECT_FALSE(fs::exists(hidden + "/4444xTx"));
  for (const char* name : kept) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(fs::exists(fs::symlink_status(hidden + "/" + name)));
  }
  EXPECT_TRUE(fs::is_symlink(hidden + "/4445xTx"));
}

// Two programs set two locks at the same moment, each from a copy of the settings it loaded
// before the other saved: both keys and both files stay, no lock is ever open, and no hash file
// is left over.
TEST_F(PasswordTest, TwoProgramsSettingTwoLocksAtOnceNeverOpenEither) {
  constexpr SettingId kLocks[] = {1008, 1009};
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    const auto codes = test::RunTogether(2, [&](int index) -> std::function<int()> {
      return [index, round, &kLocks] {
        const KorString password("p" + std::to_string(index) + "-" + std::to_string(round));
        return CreatePasswordSecurity(kLocks[index])->SetPassword(password) ? 0 : 1;
      };
    });
    ASSERT_EQ(codes, (std::vector<int>{0, 0}));
    for (const SettingId id : kLocks) {
      auto lock = CreatePasswordSecurity(id);
      ASSERT_TRUE(lock->IsSet());
      ASSERT_EQ(test::ReadFile(lock->FilePath().ToUtf8()).rfind("pbkdf2-sha256$", 0), 0u);
    }
  }
  for (int index = 0; index < 2; ++index) {
    auto lock = CreatePasswordSecurity(kLocks[index]);
    EXPECT_FALSE(lock->CheckPassword(u"WRONG", true));
    EXPECT_TRUE(lock->CheckPassword(KorString("p" + std::to_string(index) + "-49"), true));
  }
  int files = 0;
  for (const auto& r : FindFiles(HiddenFieldFolder(), u"*xTx"))
    files += r.name.view().ends_with(u"xTx") ? 1 : 0;
  EXPECT_EQ(files, 2);
}

// While another program holds the settings file's lock past the wait, nothing is decided on a
// key that may be stale: a set fails and keeps the earlier password, a check stays shut.
TEST_F(PasswordTest, AHeldSettingsLockFailsASetAndKeepsTheLockShut) {
  auto lock = CreatePasswordSecurity(1002);
  ASSERT_TRUE(lock->SetPassword(u"old"));
  SettingsStoreInstance().SetLockWait(std::chrono::milliseconds(50));
  {
    auto held = FileLock::Acquire(SettingsStore::DefaultPath());
    ASSERT_TRUE(held) << held.error();
    LogCapture log;
    EXPECT_FALSE(lock->SetPassword(u"new"));
    EXPECT_FALSE(lock->CheckPassword(u"anything", false));
    EXPECT_FALSE(lock->CheckPassword(u"old", false));
    lock->Clear();
    const auto errors = log.errors();
    EXPECT_NE(std::find(errors.begin(), errors.end(), Pair(site::kKeyNotWritten)), errors.end());
    EXPECT_NE(std::find(errors.begin(), errors.end(), Pair(site::kCheckUnreadable)), errors.end());
  }
  SettingsStoreInstance().SetLockWait(kFileLockWait);
  EXPECT_FALSE(lock->CheckPassword(u"new", true));
  EXPECT_TRUE(lock->CheckPassword(u"old", true));
}

TEST_F(PasswordTest, ClearForgetsKeyAndFileAndLogsAMissingFile) {
  auto lock = CreatePasswordSecurity(1004);
  ASSERT_TRUE(lock->SetPassword(u"x"));
  const KorString path = lock->FilePath();
  lock->Clear();
  EXPECT_FALSE(lock->IsSet());
  EXPECT_FALSE(FileExists(path));

  ASSERT_TRUE(SettingsStoreInstance().SetUInt(1004, 77, true));  // a key without its file
  LogCapture log;
  lock->Clear();
  EXPECT_FALSE(lock->IsSet());
  EXPECT_EQ(log.errors(), (std::vector{Pair(site::kClearFileNotOpened)}));
}

TEST_F(PasswordTest, ScrambledFileChecksAndIsRewrittenHashed) {
  PlaceScrambled(1005, 1234, u"alt\u00e9");
  auto lock = CreatePasswordSecurity(1005);
  const std::string path = lock->FilePath().ToUtf8();
  EXPECT_FALSE(lock->CheckPassword(u"ALT\u00c9", true));
  EXPECT_EQ(test::ReadFile(path).rfind("pbkdf2", 0), std::string::npos);  // no rewrite on a miss
  EXPECT_TRUE(lock->CheckPassword(u"alt\u00e9", true));
  EXPECT_EQ(test::ReadFile(path).rfind("pbkdf2-sha256$600000$", 0), 0u);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(lock->CheckPassword(u"alt\u00e9", true));
  EXPECT_FALSE(lock->CheckPassword(u"alt", true));
}

TEST_F(PasswordTest, CheaperHashIsRewrittenWithTheFullCount) {
  auto line = Security::HashPassword(u"pw", 1000);
  ASSERT_TRUE(line.ok());
  test::WriteFile(PasswordFilePath(321).ToUtf8(), *line);
  ASSERT_TRUE(SettingsStoreInstance().SetUInt(1006, 321, true));
  auto lock = CreatePasswordSecurity(1006);
  EXPECT_TRUE(lock->CheckPassword(u"pw", true));
  EXPECT_EQ(test::ReadFile(PasswordFilePath(321).ToUtf8()).rfind("pbkdf2-sha256$600000$", 0), 0u);
}

// Files that are neither form, or too large for one: a wrong text fails, quickly, without a
// crash; the lock stays set.
TEST_F(PasswordTest, MalformedFilesFailAWrongText) {
  std::string random(4096, '\0');
  for (std::size_t i = 0; i < random.size(); ++i)
    random[i] = static_cast<char>((i * 2654435761u) >> 13);
  const std::string salt(32, 'a'), hash(64, 'b');
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"random bytes", random},
      {"empty", ""},
      {"odd length", std::string("a\0b\0c", 5)},
      {"short salt", "pbkdf2-sha256$600000$" + salt.substr(1) + "$" + hash + "\n"},
      {"long hash", "pbkdf2-sha256$600000$" + salt + "$" + hash + "00\n"},
      {"upper-case hex", "pbkdf2-sha256$600000$" + salt + "$" + std::string(64, 'B') + "\n"},
      {"no line feed", "pbkdf2-sha256$600000$" + salt + "$" + hash},
      {"zero iterations", "pbkdf2-sha256$0$" + salt + "$" + hash + "\n"},
      {"2^31 iterations", "pbkdf2-sha256$2147483648$" + salt + "$" + hash + "\n"},
      {"10 MB", std::string(10 << 20, 'x')},
  };
  auto lock = CreatePasswordSecurity(1007);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteFile(PasswordFilePath(555).ToUtf8(), c.bytes);
    ASSERT_TRUE(SettingsStoreInstance().SetUInt(1007, 555, true));
    EXPECT_FALSE(lock->CheckPassword(u"wrong", true));
    EXPECT_TRUE(lock->IsSet());
  }
}

TEST(PasswordFile, FormsAreToldApart) {
  const std::string salt(32, '0'), hash(64, 'f');
  const auto hashed = Security::ParsePasswordFile("pbkdf2-sha256$7$" + salt + "$" + hash + "\n");
  EXPECT_EQ(hashed.form, Security::StoredPassword::Form::kHashed);
  EXPECT_EQ(hashed.iterations, 7u);
  EXPECT_EQ(hashed.hash[31], 0xFF);
  EXPECT_TRUE(hashed.Outdated());
  for (const std::string& bad : {"pbkdf2-sha256$07$" + salt + "$" + hash + "\n",
                                 "pbkdf2-sha256$10000001$" + salt + "$" + hash + "\n",
                                 "pbkdf2-sha256$600000$" + salt + "$" + hash + "\r\n"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(Security::ParsePasswordFile(bad).form, Security::StoredPassword::Form::kScrambled);
  }
  // The earlier form ends at its first NUL unit; an odd last byte is a unit of its own.
  EXPECT_EQ(Security::ParsePasswordFile(std::string("a\0b\0\0\0c\0", 8)).scrambled, u"ab");
  EXPECT_EQ(Security::ParsePasswordFile(std::string("a\0b", 3)).scrambled, u"ab");
}

// An independent PBKDF2-HMAC-SHA256 for one 32-byte block: U1 = HMAC(P, S || 00000001),
// Ui = HMAC(P, Ui-1), result U1 ^ U2 ^ ... ^ Uc.
std::string ReferencePbkdf2(const std::string& password, const std::string& salt, int count) {
  unsigned char u[32], t[32];
  unsigned int size = 0;
  const std::string first = salt + std::string("\0\0\0\1", 4);
  HMAC(EVP_sha256(), password.data(), static_cast<int>(password.size()),
       reinterpret_cast<const unsigned char*>(first.data()), first.size(), u, &size);
  std::memcpy(t, u, 32);
  for (int i = 1; i < count; ++i) {
    HMAC(EVP_sha256(), password.data(), static_cast<int>(password.size()), u, 32, u, &size);
    for (int j = 0; j < 32; ++j)
      t[j] ^= u[j];
  }
  std::string hex;
  for (unsigned char b : t) {
    hex += "0123456789abcdef"[b >> 4];
    hex += "0123456789abcdef"[b & 15];
  }
  return hex;
}

std::string Unhex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

TEST(PasswordFile, HashIsPbkdf2OverUtf16Units) {
  // The reference against the published vector (RFC 7914, section 11), first block.
  ASSERT_EQ(ReferencePbkdf2("passwd", "salt", 1),
            "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc");
  const std::u16string password = u"P\u00e4ss\U0001F600";
  const std::string units("P\0\xe4\0s\0s\0\x3d\xd8\x00\xde", 12);
  auto line = Security::HashPassword(password, 1000);
  ASSERT_TRUE(line.ok());
  const std::smatch m = [&] {
    std::smatch match;
    std::regex_match(*line, match,
                     std::regex("pbkdf2-sha256\\$1000\\$([0-9a-f]{32})\\$([0-9a-f]{64})\n"));
    return match;
  }();
  ASSERT_EQ(m.size(), 3u) << *line;
  EXPECT_EQ(m[2].str(), ReferencePbkdf2(units, Unhex(m[1].str()), 1000));
  const auto parsed = Security::ParsePasswordFile(*line);
  EXPECT_TRUE(Security::VerifyPassword(parsed, password, 0));
  EXPECT_FALSE(Security::VerifyPassword(parsed, u"P\u00e4ss", 0));
  // Two lines of one password differ by their salt.
  EXPECT_NE(*Security::HashPassword(password, 1000), *line);
}

TEST(Scramble, ShiftIsTheKeysDigitSumAndWraps) {
  const struct {
    std::uint32_t key;
    char16_t in, out;
  } cases[] = {{6142, u'a', u'a' + 13}, {1234, 0xFFFF, 9}, {1000, 0, 1}, {0, u'z', u'z'}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const KorString in(std::u16string(1, c.in));
    EXPECT_EQ(ScrambleText(in, true, c.key)[0], c.out);
    EXPECT_EQ(ScrambleText(ScrambleText(in, true, c.key), false, c.key).view(), in.view());
  }
  const KorString all = [] {
    std::u16string s;
    for (char32_t u = 1; u <= 0xFFFF; u += 97)
      s += static_cast<char16_t>(u);
    s += u'\xFFFF';
    return KorString(s);
  }();
  EXPECT_EQ(ScrambleText(ScrambleText(all, true, 32767), false, 32767).view(), all.view());
}

TEST(SessionPassword, HoldsAHashOfTheScrambledInitialValue) {
  auto empty = CreateSessionPassword(KorString());
  EXPECT_FALSE(empty->IsSet());
  EXPECT_TRUE(empty->SetPassword(u"neu"));
  EXPECT_TRUE(empty->IsSet());
  EXPECT_FALSE(empty->CheckPassword(u"NEU", true));
  EXPECT_TRUE(empty->CheckPassword(u"neu", false));
  EXPECT_FALSE(empty->IsSet());

  auto initial = CreateSessionPassword(ScrambleText(u"start", true, kSessionPasswordKey));
  EXPECT_TRUE(initial->IsSet());
  EXPECT_TRUE(initial->CheckPassword(u"start", true));
  EXPECT_TRUE(initial->CheckPassword(u"start", true));
  initial->Clear();
  EXPECT_FALSE(initial->IsSet());
}

// A file size limit stands in for a full disk: writes beyond it fail as they would on one.
int InChildWithFileLimit(rlim_t limit, const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit r{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &r);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST_F(PasswordTest, FullDiskLeavesTheEarlierPasswordInForce) {
  auto lock = CreatePasswordSecurity(1008);
  ASSERT_TRUE(lock->SetPassword(u"old"));
  const std::uint32_t key = StoredKey(1008);
  // The password file itself does not fit.
  EXPECT_EQ(InChildWithFileLimit(40, [&] { return lock->SetPassword(u"new") ? 1 : 0; }), 0);
  // The password file fits, the settings file (grown by a long text) does not.
  ASSERT_TRUE(SettingsStoreInstance().SetString(2057, KorString(std::string(2000, 'l')), true));
  EXPECT_EQ(InChildWithFileLimit(1000, [&] { return lock->SetPassword(u"new") ? 1 : 0; }), 0);
  (void)SettingsStoreInstance().Reload(KorString());
  EXPECT_EQ(StoredKey(1008), key);
  EXPECT_TRUE(lock->CheckPassword(u"old", true));
  EXPECT_FALSE(lock->CheckPassword(u"new", true));
  // No file of a key that was never stored is left behind.
  int files = 0;
  for (const auto& r : FindFiles(HiddenFieldFolder(), u"*xTx"))
    files += r.name.view().ends_with(u"xTx") ? 1 : 0;
  EXPECT_EQ(files, 1);
}

}  // namespace
}  // namespace kor
