/*
 * Defines the --json flag, the document printer and the mapping of doubles that every command's
 * JSON output uses.
 */
#include "Json.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace vfutil {

Arg JsonFlag(Command& command, bool& target) {
  return command.Flag("--json", target, "Print one JSON document (keys: README, JSON output)");
}

void PrintJson(const Json& document) {
  std::string text = document.dump(2, ' ', false, Json::error_handler_t::replace);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stdout);
}

Json JsonNumber(double value) {
  if (std::isfinite(value)) return value;
  if (std::isnan(value)) return "nan";
  // Only infinities reach this line, and the sign picks the text.
  return value > 0 ? "inf" : "-inf";
}

}  // namespace vfutil
