#pragma once
// Device helpers of the field controller: the buffer cipher, the battery percentage and the
// selection of a list entry by the value it carries.

#include <cstdint>
#include <vector>

#include "korutils/KorString.h"
#include "korutils/Result.h"
#include "vfutils/Export.h"

namespace kor {

// BufferCipher enciphers byte buffers in place with DES in ECB mode and PKCS#7 padding, the
// form other installations have written for years and still read. The key is the first 8 bytes
// of MD5 over the first three bytes (UTF-8) of the pass phrase (CipherPassPhrase below), derived
// at the start of every operation and wiped at its end.
//   Encrypt: n bytes become n rounded up to a multiple of 8, plus 8 when n already is one
//            (16 bytes give 24, none give 8).
//   Decrypt: the inverse; false for a length that is not a positive multiple of 8 or for bad
//            padding.
// On false the buffer is exactly as it came. Both fail (and log once per process) while the
// pass phrase is shorter than three bytes or OpenSSL offers no DES. One object is used by one
// thread at a time; separate objects may work at once.
struct VFUTILS_EXPORT CipherState {
  std::uint8_t key[8];         // the DES key while an operation runs, else zeros
  std::uint8_t schedule[128];  // its key schedule, wiped with it
};

class VFUTILS_EXPORT BufferCipher {
 public:
  BufferCipher();
  ~BufferCipher();
  BufferCipher(const BufferCipher&) = delete;
  BufferCipher& operator=(const BufferCipher&) = delete;

  // Derives key and schedule; they stay until the next Encrypt or Decrypt wipes them. false only
  // when the key cannot be derived (see above).
  [[nodiscard]] bool PrepareKey();
  [[nodiscard]] bool Encrypt(std::vector<std::uint8_t>& buffer);
  [[nodiscard]] bool Decrypt(std::vector<std::uint8_t>& buffer);

 private:
  CipherState* state_;
};

// The pass phrase: security.ini in the program folder, section "BufferCipher", key
// "PassPhrase", "k5m7p2r9" when absent; read at the first cipher operation of the process. A
// security.ini that is there but does not read (no permission, not a regular file, over
// kMaxTextFileBytes) gives no key: every operation fails, logged once as (uni_dev, 1001).
inline constexpr char kDefaultCipherPassPhrase[] = "k5m7p2r9";
VFUTILS_EXPORT KorString CipherPassPhraseFile();
// Why the cipher has no key: the pass phrase's file is there but does not read ("FILE: is a
// folder, not a file", ReadError.h) or the phrase is shorter than 3 bytes; a success when it has
// one. Reads the phrase as the first cipher operation would.
[[nodiscard]] VFUTILS_EXPORT Status CipherKeyStatus();

// The battery charge in percent, or -1 when the power status cannot be read. Without a
// percentage the battery flag decides: 0 → 0, 1 → 66, 2 → 33, 4 → 5, 8, 128, 255 → 100; any
// other combination is logged (uni_dev, 262) and gives 0. At most every 750000 ms (and not
// before the system has run that long) the reading is traced: "Battery AC=%d F=%d L=%d".
VFUTILS_EXPORT std::int32_t GetBatteryPercent();

// The caller's list as SelectItemByData sees it.
class VFUTILS_EXPORT ItemDataList {
 public:
  virtual ~ItemDataList() = default;
  virtual int ItemCount() const = 0;
  virtual std::uint64_t ItemData(int index) const = 0;
  virtual void SelectItem(int index) = 0;
};

// Selects the first item carrying `wanted` and returns true; otherwise selects the last item
// carrying `fallback` (index 0 when none does, or the list is empty) and returns false.
VFUTILS_EXPORT bool SelectItemByData(ItemDataList& list, std::uint64_t wanted,
                                     std::uint64_t fallback);

}  // namespace kor
