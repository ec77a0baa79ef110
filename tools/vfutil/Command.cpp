#include "Command.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "korutils/Files.h"
#include "korutils/Numbers.h"

namespace vfutil {

kor::Result<double> ReadNumber(std::string_view text) {
  double value = 0;
  if (kor::TextToNumber(kor::KorString(text).view(), value)) return value;
  // What the tool itself prints for values that are no numbers reads back too.
  if (text == "inf" || text == "+inf") return std::numeric_limits<double>::infinity();
  if (text == "-inf") return -std::numeric_limits<double>::infinity();
  if (text == "nan") return std::numeric_limits<double>::quiet_NaN();
  return kor::Fail("'" + std::string(text) + "' is not a number");
}

std::string ShortestText(double value) {
  // The sign of a zero carries no meaning in a length, an angle or a coordinate.
  if (value == 0) return "0";
  const double magnitude = std::fabs(value);
  // Infinities and NaN fall outside the range, and to_chars writes them as the reader takes them.
  const auto form = magnitude >= 1e-6 && magnitude < 1e16 ? std::chars_format::fixed
                                                          : std::chars_format::scientific;
  // The longest fixed text in the range: 16 digits before the point, or "0." and 6 zeros before
  // 17 significant digits; a sign.
  char buffer[48];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, form).ptr;
  return std::string(buffer, end);
}

std::string FixedText(double value, int decimals) {
  std::string text = fmt::format("{:.{}f}", value, decimals);
  if (text.starts_with('-') && text.find_first_not_of("0.", 1) == std::string::npos) {
    text.erase(0, 1);
  }
  return text;
}

kor::Failure Named(const kor::KorString& path, const kor::Failure& failure) {
  return kor::Fail(failure.reason, kor::NativePath(path) + ": " + failure.message);
}

std::string InputName(const std::string& path) {
  return IsStream(path) ? "standard input" : path;
}

std::string OutputName(const std::string& path) {
  return IsStream(path) ? "standard output" : path;
}

kor::Result<std::string> ReadInput(const std::string& path, std::uint64_t limit) {
  if (!IsStream(path)) {
    const kor::KorString native = NativeArg(path);
    auto bytes = kor::ReadWholeFile(native, static_cast<std::size_t>(limit));
    if (!bytes) return Named(native, bytes);
    return std::move(*bytes);
  }
  std::string bytes;
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
    if (bytes.size() + n > limit) {
      return kor::Fail("standard input: is larger than " + std::to_string(limit) + " bytes");
    }
    bytes.append(buffer, n);
  }
  if (std::ferror(stdin)) {
    return kor::Fail(std::string("standard input cannot be read: ") + std::strerror(errno));
  }
  return bytes;
}

kor::Status WriteStdout(std::string_view bytes) {
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() &&
      std::fflush(stdout) == 0) {
    return {};
  }
  const int error = errno;
  return kor::Fail(std::string("standard output cannot be written") +
                   (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
}

kor::Status WriteOutput(const std::string& path, std::string_view bytes) {
  if (IsStream(path)) return WriteStdout(bytes);
  if (kor::WriteWholeFile(NativeArg(path), bytes)) return {};
  return kor::Fail(path + ": cannot be written");
}

std::string EscapedLine(std::string_view text) {
  std::string line;
  line.reserve(text.size());
  const auto hex = [&line](unsigned char byte) { line += fmt::format("\\x{:02x}", byte); };
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // The length of the UTF-8 sequence this byte starts, 0 for a byte that starts none.
    const std::size_t length = byte < 0x80                    ? 1
                               : byte >= 0xC2 && byte <= 0xDF ? 2
                               : byte >= 0xE0 && byte <= 0xEF ? 3
                               : byte >= 0xF0 && byte <= 0xF4 ? 4
                                                              : 0;
    if (length > 1) {
      // Valid only with its continuation bytes, and neither overlong, a surrogate nor past
      // U+10FFFF (the second byte's range depends on the first).
      bool valid = i + length <= text.size();
      for (std::size_t k = 1; valid && k < length; ++k)
        valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
      if (valid && length > 2) {
        const auto second = static_cast<unsigned char>(text[i + 1]);
        valid = !(byte == 0xE0 && second < 0xA0) && !(byte == 0xED && second > 0x9F) &&
                !(byte == 0xF0 && second < 0x90) && !(byte == 0xF4 && second > 0x8F);
      }
      if (valid) {
        line.append(text.substr(i, length));
        i += length;
        continue;
      }
      hex(byte);
    } else if (length == 0) {
      hex(byte);
    } else if (byte == '\\') {
      line += "\\\\";
    } else if (byte == '\n') {
      line += "\\n";
    } else if (byte == '\t') {
      line += "\\t";
    } else if (byte == '\r') {
      line += "\\r";
    } else if (byte < 0x20 || byte == 0x7F) {
      hex(byte);
    } else {
      line += static_cast<char>(byte);
    }
    ++i;
  }
  return line;
}

int Report(int exitCode, std::string message) {
  std::fprintf(stderr, "vfutil: %s\n", EscapedLine(message).c_str());
  return exitCode;
}

}  // namespace vfutil
