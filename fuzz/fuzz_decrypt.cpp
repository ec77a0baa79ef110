// Decrypt of any bytes: false with the buffer exactly as it came, or true and a plain text that
// enciphers back to the same bytes.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vfutils/security/uni_dev.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static kor::BufferCipher cipher;
  const std::vector<std::uint8_t> input(data, data + size);
  std::vector<std::uint8_t> buffer = input;
  if (!cipher.Decrypt(buffer)) {
    if (buffer != input) __builtin_trap();
    return 0;
  }
  if (buffer.size() >= input.size() || input.size() - buffer.size() > 8) __builtin_trap();
  if (!cipher.Encrypt(buffer) || buffer != input) __builtin_trap();
  return 0;
}
