#pragma once
// Shared by the unit fuzz targets: leading bytes choose the parameters, the rest is the typed
// text as UTF-8 (invalid sequences become U+FFFD, as any caller's text would).

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "korutils/KorString.h"
#include "korutils/Log.h"

namespace units_fuzz {

inline void Check(bool condition) {
  if (!condition) std::abort();
}

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {
    // Units out of range log; keep the log file out of the fuzzer's way.
    static const bool quiet = (kor::SetLogFileEnabled(false), true);
    (void)quiet;
  }
  // The next byte, or 0 when none is left.
  std::uint8_t Byte() {
    if (size_ == 0) return 0;
    --size_;
    return *data_++;
  }
  // A unit number that is sometimes out of range.
  std::int32_t Pick(std::int32_t count) {
    return static_cast<std::int32_t>(Byte() % (count + 2)) - 1;
  }
  kor::KorString Text() const {
    return kor::KorString(std::string_view(reinterpret_cast<const char*>(data_), size_));
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

}  // namespace units_fuzz
