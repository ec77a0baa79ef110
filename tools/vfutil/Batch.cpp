#include "Batch.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "Command.h"

namespace vfutil {
namespace {

// Reads and writes in pieces of this size: large enough that the calls cost nothing per value.
constexpr std::size_t kPiece = std::size_t(1) << 16;
// The longest line taken as a value; a longer one (a binary file piped in by mistake) is refused
// as it streams past, never held whole.
constexpr std::size_t kMaxLine = std::size_t(1) << 20;

kor::Status Written(std::FILE* out, const std::string& bytes) {
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size()) return {};
  const int error = errno;
  return kor::Fail(std::string("standard output cannot be written") +
                   (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
}

}  // namespace

kor::Result<BatchCounts> RunBatch(std::FILE* in, std::FILE* out, std::FILE* errors,
                                  const BatchValue& value) {
  BatchCounts counts;
  std::string output;
  output.reserve(2 * kPiece);
  std::vector<char> buffer(kPiece);
  std::string carried;    // the start of a line the last piece cut off
  bool overlong = false;  // the line in progress passed kMaxLine: the rest of it is skipped

  const auto one = [&](std::string_view line) -> kor::Status {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++counts.lines;
    const bool tooLong = overlong || line.size() > kMaxLine;
    overlong = false;
    const auto result = tooLong ? kor::Result<std::string>(kor::Fail(
                                      "longer than " + std::to_string(kMaxLine) + " bytes"))
                                : value(line);
    if (result) {
      output += *result;
    } else {
      ++counts.failed;
      const std::string message = "vfutil: line " + std::to_string(counts.lines) + ": " +
                                  EscapedLine(result.error()) + "\n";
      std::fwrite(message.data(), 1, message.size(), errors);
    }
    output += '\n';
    if (output.size() < kPiece) return {};
    const kor::Status written = Written(out, output);
    output.clear();
    return written;
  };

  for (;;) {
    const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), in);
    if (n == 0) break;
    std::string_view piece(buffer.data(), n);
    for (std::size_t end; (end = piece.find('\n')) != std::string_view::npos;) {
      kor::Status status;
      if (carried.empty() || overlong) {
        carried.clear();
        status = one(piece.substr(0, end));
      } else {
        carried.append(piece.substr(0, end));
        status = one(carried);
        carried.clear();
      }
      if (!status) return kor::Fail(status.error());
      piece.remove_prefix(end + 1);
    }
    if (overlong) continue;
    carried.append(piece);
    if (carried.size() > kMaxLine) {
      overlong = true;
      std::string().swap(carried);
    }
  }
  if (std::ferror(in)) {
    return kor::Fail(std::string("standard input cannot be read: ") + std::strerror(errno));
  }
  if (!carried.empty() || overlong) {
    if (const kor::Status status = one(carried); !status) return kor::Fail(status.error());
  }
  if (const kor::Status written = Written(out, output); !written) return kor::Fail(written.error());
  errno = 0;
  if (std::fflush(out) != 0) {
    return kor::Fail(std::string("standard output cannot be written: ") + std::strerror(errno));
  }
  return counts;
}

}  // namespace vfutil
