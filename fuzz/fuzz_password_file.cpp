// Password files as found on disk: any bytes read as the hashed or the earlier form, then
// checked against a text, without a crash and without a long wait.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vfutils/security/PasswordFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto stored = kor::Security::ParsePasswordFile(bytes);
  if (stored.form == kor::Security::StoredPassword::Form::kHashed) {
    if (stored.iterations < 1 || stored.iterations > kor::Security::kMaxPasswordIterations)
      __builtin_trap();
    if (stored.iterations > 64) return 0;  // the slow hash is the point; only cheap ones here
  } else if (stored.scrambled.size() > (size + 1) / 2) {
    __builtin_trap();
  }
  (void)kor::Security::VerifyPassword(stored, u"typed text", 1234);
  return 0;
}
