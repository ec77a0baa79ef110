#pragma once
// The content of a password file, read from any bytes, and the salted hash it stores.
//
// Hashed form, exactly one ASCII line and its line feed:
//   pbkdf2-sha256$ITERATIONS$SALT$HASH\n
// ITERATIONS decimal 1 to 10000000 without sign or leading zero, SALT 32 and HASH 64 lower-case
// hex digits (16 and 32 bytes). The hash is PBKDF2-HMAC-SHA256 over the password's UTF-16LE
// code units. "pbkdf2-sha256$600000$00..00$ab..cd\n" is hashed; the same with "\r\n", upper-case
// hex, 0 or 10000001 iterations, or a byte more or less anywhere is read as the earlier form.
// Earlier form: the password scrambled with the file's key (ScrambleText), as UTF-16LE units
// without terminator; it ends at the first NUL unit, and an odd last byte is a unit of its own.
// Any bytes at all give a result; files over kMaxPasswordFileBytes are refused by the lock
// before they get here.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "korutils/KorString.h"
#include "korutils/Result.h"
#include "vfutils/Export.h"

namespace kor::Security {

inline constexpr std::uint32_t kPasswordIterations = 600000;
inline constexpr std::uint32_t kMaxPasswordIterations = 10000000;
inline constexpr std::size_t kMaxPasswordFileBytes = 65536;

struct VFUTILS_EXPORT StoredPassword {
  enum class Form { kHashed, kScrambled };
  Form form = Form::kScrambled;
  std::uint32_t iterations = 0;
  std::array<std::uint8_t, 16> salt{};
  std::array<std::uint8_t, 32> hash{};
  std::u16string scrambled;  // the earlier form, still scrambled

  // Whether the next successful check should store the password afresh.
  [[nodiscard]] bool Outdated() const {
    return form != Form::kHashed || iterations < kPasswordIterations;
  }
};

VFUTILS_EXPORT StoredPassword ParsePasswordFile(std::string_view bytes);

// The hashed line for `password` with a fresh random salt; a failure only when the system's
// random source or the hash fails.
VFUTILS_EXPORT Result<std::string> HashPassword(std::u16string_view password,
                                                std::uint32_t iterations = kPasswordIterations);

// Whether `typed` is the stored password; key unscrambles the earlier form. The hashed form is
// compared in constant time.
[[nodiscard]] VFUTILS_EXPORT bool VerifyPassword(const StoredPassword& stored,
                                                 std::u16string_view typed, std::uint32_t key);

}  // namespace kor::Security
