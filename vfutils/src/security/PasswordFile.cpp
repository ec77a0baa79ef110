/*
 * Reads and writes the stored form of a password. HashPassword draws a random salt, derives a
 * PBKDF2-SHA256 hash from the password's UTF-16 little-endian bytes, and writes one line:
 * pbkdf2-sha256$<count>$<salt hex>$<hash hex> and a newline. ParsePasswordFile reads that line
 * back, or reads any other bytes as little-endian UTF-16 scrambled text. VerifyPassword re-derives
 * with the stored salt and count, or unscrambles with the key, and compares without an early exit.
 */
#include "vfutils/security/PasswordFile.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <charconv>
#include <vector>

#include "vfutils/security/PasswordApi.h"

namespace kor::Security {
namespace {

constexpr std::string_view kPrefix = "pbkdf2-sha256$";
constexpr char kHex[] = "0123456789abcdef";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;  // upper case is not the form
}

template <std::size_t N>
bool ReadHex(std::string_view text, std::array<std::uint8_t, N>& out) {
  // Each byte takes two hex digits, high nibble first: "a7" gives 10 << 4 | 7 = 167. Text of any
  // other length fails.
  if (text.size() != 2 * N) return false;
  for (std::size_t i = 0; i < N; ++i) {
    const int hi = HexValue(text[2 * i]);
    const int lo = HexValue(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return true;
}

void AppendHex(std::string& out, const std::uint8_t* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    // The output is lower case, the only case HexValue accepts: 0xA7 becomes "a7".
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 15];
  }
}

bool ParseHashed(std::string_view bytes, StoredPassword& out) {
  if (bytes.size() < kPrefix.size() + 1 || bytes.substr(0, kPrefix.size()) != kPrefix ||
      bytes.back() != '\n')
    return false;
  // For pbkdf2-sha256$1000$<salt>$<hash> and a newline, rest is 1000$<salt>$<hash>, with the
  // newline dropped.
  std::string_view rest = bytes.substr(kPrefix.size(), bytes.size() - kPrefix.size() - 1);
  const auto first = rest.find('$');
  // The count must have one to eight digits and, checked next, no leading zero, so each count has
  // a single spelling; in the example, first is 4.
  if (first == std::string_view::npos || first == 0 || first > 8) return false;
  const std::string_view count = rest.substr(0, first);
  if (count[0] == '0') return false;
  std::uint32_t iterations = 0;
  const auto [end, ec] = std::from_chars(count.data(), count.data() + count.size(), iterations);
  if (ec != std::errc() || end != count.data() + count.size() || iterations < 1 ||
      iterations > kMaxPasswordIterations)
    return false;
  rest.remove_prefix(first + 1);
  const auto second = rest.find('$');
  if (second == std::string_view::npos) return false;
  // Salt and hash must each fill their arrays exactly. A third '$' ends up in the hash text, where
  // HexValue rejects it.
  if (!ReadHex(rest.substr(0, second), out.salt) || !ReadHex(rest.substr(second + 1), out.hash))
    return false;
  // Form and count are set only on success. A failed parse may leave salt partly written, which is
  // why ParsePasswordFile resets the result before reading the other form.
  out.form = StoredPassword::Form::kHashed;
  out.iterations = iterations;
  return true;
}

bool Derive(std::u16string_view password, const std::uint8_t* salt, std::size_t saltSize,
            std::uint32_t iterations, std::uint8_t* out, std::size_t outSize) {
  // Each UTF-16 unit becomes two bytes, low byte first: u"A" gives 0x41 0x00. The copy is cleansed
  // after derivation.
  std::vector<unsigned char> units(password.size() * 2);
  for (std::size_t i = 0; i < password.size(); ++i) {
    units[2 * i] = static_cast<unsigned char>(password[i] & 0xFF);
    units[2 * i + 1] = static_cast<unsigned char>(password[i] >> 8);
  }
  const bool ok =
      PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(units.data()), static_cast<int>(units.size()),
                        salt, static_cast<int>(saltSize), static_cast<int>(iterations),
                        EVP_sha256(), static_cast<int>(outSize), out) == 1;
  OPENSSL_cleanse(units.data(), units.size());
  return ok;
}

}  // namespace

StoredPassword ParsePasswordFile(std::string_view bytes) {
  StoredPassword result;
  if (ParseHashed(bytes, result)) return result;
  result = StoredPassword{};
  result.scrambled.reserve((bytes.size() + 1) / 2);
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    const auto lo = static_cast<unsigned char>(bytes[i]);
    // An odd last byte gets a zero high half, so "A" alone gives unit 0x0041. A zero unit ends the
    // text: bytes 41 00 42 00 00 00 43 00 yield "AB".
    const auto hi = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0u;
    const auto unit = static_cast<char16_t>(lo | hi << 8);
    if (unit == 0) break;
    result.scrambled += unit;
  }
  return result;
}

Result<std::string> HashPassword(std::u16string_view password, std::uint32_t iterations) {
  // The count must be in the same range ParseHashed accepts before any salt is drawn.
  if (iterations < 1 || iterations > kMaxPasswordIterations)
    return Fail("iteration count out of range: " + std::to_string(iterations));
  std::array<std::uint8_t, 16> salt{};
  std::array<std::uint8_t, 32> hash{};
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1)
    return Fail("the system's random source failed");
  if (!Derive(password, salt.data(), salt.size(), iterations, hash.data(), hash.size()))
    return Fail("PBKDF2 failed");
  std::string line(kPrefix);
  line += std::to_string(iterations);
  line += '$';
  AppendHex(line, salt.data(), salt.size());
  line += '$';
  AppendHex(line, hash.data(), hash.size());
  line += '\n';
  OPENSSL_cleanse(hash.data(), hash.size());
  return line;
}

bool VerifyPassword(const StoredPassword& stored, std::u16string_view typed, std::uint32_t key) {
  if (stored.form == StoredPassword::Form::kHashed) {
    std::array<std::uint8_t, 32> hash{};
    if (!Derive(typed, stored.salt.data(), stored.salt.size(), stored.iterations, hash.data(),
                hash.size()))
      return false;
    // CRYPTO_memcmp takes the same time whichever bytes differ.
    const bool equal = CRYPTO_memcmp(hash.data(), stored.hash.data(), hash.size()) == 0;
    OPENSSL_cleanse(hash.data(), hash.size());
    return equal;
  }
  // The key's digit sum is subtracted from each unit to undo the scramble.
  KorString plain = ScrambleText(KorString(std::u16string_view(stored.scrambled)), false, key);
  // The lengths are not secret once the form is the reversible one; the units are compared
  // without an early exit all the same.
  bool equal = plain.length() == typed.size() &&
               CRYPTO_memcmp(plain.data(), typed.data(), typed.size() * sizeof(char16_t)) == 0;
  if (!plain.empty()) OPENSSL_cleanse(const_cast<char16_t*>(plain.data()), plain.length() * 2);
  return equal;
}

}  // namespace kor::Security
