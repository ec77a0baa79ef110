// DES single-key ECB comes from OpenSSL's legacy provider. The provider is loaded into a library
// context of our own: loaded into the default one, it would change what every other user of
// OpenSSL in the host process gets.
#define OPENSSL_SUPPRESS_DEPRECATED  // DES_set_key_unchecked fills the schedule of CipherState
#include "vfutils/security/uni_dev.h"

#include <openssl/crypto.h>
#include <openssl/des.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <string.h>  // explicit_bzero

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <type_traits>

#include "korutils/Files.h"
#include "korutils/Folders.h"
#include "korutils/Ini.h"
#include "korutils/Log.h"
#include "platform/Power.h"
#include "platform/Tick.h"
#include "vfutils/security/LogSites.h"

namespace kor {
namespace {

namespace site = logsite::uni_dev;

static_assert(sizeof(DES_key_schedule) == sizeof(CipherState::schedule));

constexpr std::size_t kBlock = 8;

// The cipher and the digest, fetched once per process from the private library context. Never
// released: OpenSSL's own exit handlers may run before or after our static destructors.
struct Crypto {
  OSSL_LIB_CTX* library = nullptr;
  EVP_CIPHER* des = nullptr;
  EVP_MD* md5 = nullptr;

  Crypto() {
    library = OSSL_LIB_CTX_new();
    if (library == nullptr) return;
    if (OSSL_PROVIDER_load(library, "legacy") == nullptr ||
        OSSL_PROVIDER_load(library, "default") == nullptr)
      return;
    des = EVP_CIPHER_fetch(library, "DES-ECB", nullptr);
    md5 = EVP_MD_fetch(library, "MD5", nullptr);
  }
  bool ok() const { return des != nullptr && md5 != nullptr; }
};

const Crypto* GetCrypto() {
  static const Crypto crypto;
  if (!crypto.ok()) {
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true)) KOR_LOG(site::kNoCipher, "");
    return nullptr;
  }
  return &crypto;
}

// The pass phrase's first three bytes, read once per process; empty (and logged once, with the
// reason kept in `why`) when the phrase is shorter or its file is there but does not read.
struct KeySeedOnce {
  Status why;
  std::string seed;
  KeySeedOnce() : seed(Read(why)) {}

  static std::string Read(Status& why) {
    std::string phrase = kDefaultCipherPassPhrase;
    IniDocument document;
    const KorString file = CipherPassPhraseFile();
    if (Status read = ReadIniFile(file, document); read) {
      if (const KorString* value = IniFind(document, u"BufferCipher", u"PassPhrase")) {
        phrase = value->ToUtf8();
      }
    } else if (read.reason() != ReadError::kAbsent) {
      // The phrase it may hold is unknown: a key made from the default would not be the
      // installation's, and what it enciphered no peer could read.
      KOR_LOG(site::kPassPhraseUnread, "%s", file.ToUtf8().c_str());
      why = Fail(read.reason(), NativePath(file) + ": " + read.error());
      return std::string();
    }
    std::string first = phrase.size() >= 3 ? phrase.substr(0, 3) : std::string();
    OPENSSL_cleanse(phrase.data(), phrase.size());
    if (first.empty()) {
      KOR_LOG(site::kShortPassPhrase, "");
      why = Fail(NativePath(file) + ": the pass phrase is shorter than 3 bytes");
    }
    return first;
  }
};

const KeySeedOnce& KeySeedState() {
  static const KeySeedOnce state;
  return state;
}

const std::string& KeySeed() {
  return KeySeedState().seed;
}

// What an operation works with: the object's CipherState and the two OpenSSL contexts, kept
// from one operation to the next so that an operation allocates none (each is emptied of key
// material when the operation ends). The state comes first: BufferCipher holds its address.
struct Workspace {
  CipherState state{};
  EVP_CIPHER_CTX* cipher = nullptr;
  EVP_MD_CTX* digest = nullptr;
};
static_assert(std::is_standard_layout_v<Workspace>);

Workspace& WorkspaceOf(CipherState* state) {
  return *reinterpret_cast<Workspace*>(state);
}

// Derives the key into state.key; with `schedule` also the DES key schedule of CipherState. An
// operation leaves the schedule out: the cipher context computes its own from the key, and the
// state's copy would be wiped unread when the operation ends.
bool DeriveKey(Workspace& work, bool schedule) {
  const Crypto* crypto = GetCrypto();
  const std::string& seed = KeySeed();
  if (crypto == nullptr || seed.empty()) return false;
  if (work.digest == nullptr && (work.digest = EVP_MD_CTX_new()) == nullptr) return false;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  const bool ok = EVP_DigestInit_ex2(work.digest, crypto->md5, nullptr) == 1 &&
                  EVP_DigestUpdate(work.digest, seed.data(), seed.size()) == 1 &&
                  EVP_DigestFinal_ex(work.digest, digest, &size) == 1 &&
                  size >= sizeof work.state.key;
  if (ok) std::memcpy(work.state.key, digest, sizeof work.state.key);
  OPENSSL_cleanse(digest, sizeof digest);
  if (!ok) return false;
  if (schedule) {
    DES_set_key_unchecked(reinterpret_cast<const_DES_cblock*>(work.state.key),
                          reinterpret_cast<DES_key_schedule*>(work.state.schedule));
  }
  return true;
}

void WipeKey(CipherState& state) {
  OPENSSL_cleanse(state.key, sizeof state.key);
  OPENSSL_cleanse(state.schedule, sizeof state.schedule);
}

// One whole operation into a separate buffer, so a failure leaves the caller's untouched.
bool Run(Workspace& work, std::vector<std::uint8_t>& buffer, bool encrypt) {
  const std::size_t size = buffer.size();
  if (!encrypt && (size == 0 || size % kBlock != 0)) return false;
  if (size > static_cast<std::size_t>(INT32_MAX) - 2 * kBlock) return false;
  if (work.cipher == nullptr && (work.cipher = EVP_CIPHER_CTX_new()) == nullptr) return false;
  if (!DeriveKey(work, false)) return false;
  EVP_CIPHER_CTX* context = work.cipher;
  std::vector<std::uint8_t> out(size + kBlock);
  int first = 0, last = 0;
  bool ok =
      EVP_CipherInit_ex2(context, GetCrypto()->des, work.state.key, nullptr, encrypt ? 1 : 0,
                         nullptr) == 1 &&
      EVP_CipherUpdate(context, out.data(), &first, buffer.data(), static_cast<int>(size)) == 1 &&
      EVP_CipherFinal_ex(context, out.data() + first, &last) == 1;
  EVP_CIPHER_CTX_reset(context);  // wipes the schedule it holds
  WipeKey(work.state);
  if (!ok) {
    OPENSSL_cleanse(out.data(), out.size());
    return false;
  }
  out.resize(static_cast<std::size_t>(first + last));
  // The plain text of an encryption does not linger in freed memory. explicit_bzero is the C
  // library's memset that the compiler may not drop: for megabytes several times faster than
  // OPENSSL_cleanse, which stores a word at a time.
  if (encrypt && !buffer.empty()) explicit_bzero(buffer.data(), buffer.size());
  buffer.swap(out);
  return true;
}

}  // namespace

KorString CipherPassPhraseFile() {
  return ProgramFolder() + u"/security.ini";
}

Status CipherKeyStatus() {
  return KeySeedState().why;
}

BufferCipher::BufferCipher() : state_(&(new Workspace)->state) {}

BufferCipher::~BufferCipher() {
  Workspace& work = WorkspaceOf(state_);
  EVP_CIPHER_CTX_free(work.cipher);
  EVP_MD_CTX_free(work.digest);
  WipeKey(work.state);
  delete &work;
}

bool BufferCipher::PrepareKey() {
  return DeriveKey(WorkspaceOf(state_), true);
}

bool BufferCipher::Encrypt(std::vector<std::uint8_t>& buffer) {
  return Run(WorkspaceOf(state_), buffer, true);
}

bool BufferCipher::Decrypt(std::vector<std::uint8_t>& buffer) {
  return Run(WorkspaceOf(state_), buffer, false);
}

std::int32_t GetBatteryPercent() {
  static std::atomic<std::uint32_t> lastTrace{0};
  const std::uint32_t now = platform::GetTickCount();
  std::uint32_t last = lastTrace.load(std::memory_order_relaxed);
  const bool trace = now - last > 750000u &&
                     lastTrace.compare_exchange_strong(last, now, std::memory_order_relaxed);
  platform::SystemPowerStatus status;
  if (!platform::GetSystemPowerStatus(status)) return -1;
  if (trace) {
    KorTrace("Battery AC=%d F=%d L=%d", status.ACLineStatus, status.BatteryFlag,
             status.BatteryLifePercent);
  }
  if (status.BatteryLifePercent != 255) return status.BatteryLifePercent;
  switch (status.BatteryFlag) {
    case 0:
      return 0;
    case 1:
      return 66;
    case 2:
      return 33;
    case 4:
      return 5;
    case 8:
    case 128:
    case 255:
      return 100;
    default:
      KOR_LOG(site::kBatteryFlag, "");
      return 0;
  }
}

bool SelectItemByData(ItemDataList& list, std::uint64_t wanted, std::uint64_t fallback) {
  int remembered = 0;
  const int count = list.ItemCount();
  for (int i = 0; i < count; ++i) {
    const std::uint64_t value = list.ItemData(i);
    if (value == wanted) {
      list.SelectItem(i);
      return true;
    }
    if (value == fallback) remembered = i;
  }
  list.SelectItem(remembered);
  return false;
}

}  // namespace kor
