#include "Command.h"

#include <algorithm>
#include <charconv>
#include <limits>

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
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

int Report(int exitCode, std::string message) {
  std::replace(message.begin(), message.end(), '\n', ' ');
  std::fprintf(stderr, "vfutil: %s\n", message.c_str());
  return exitCode;
}

}  // namespace vfutil
