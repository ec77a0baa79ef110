#pragma once
// The feet-and-inches token patterns as regular expressions: the reference the reader's
// hand-written matcher is held against (FeetInchesTokens.h), in the tests and a fuzz target.

#include <boost/regex.hpp>

#include <string>

namespace kor::reference {

struct FeetInchesPatterns {
  boost::regex feet{R"(^(((\d+\/)(([248])|(256)|(128)|(64)|(32)|(16)))|(\d+(\.\d+)?))[']$)"};
  boost::regex inches{R"(^(((\d+\/)(([248])|(256)|(128)|(64)|(32)|(16)))|(\d+(\.\d+)?))["]$)"};
  boost::regex fraction{R"(^((\d+\/)(([248])|(256)|(128)|(64)|(32)|(16)))$)"};

  static const FeetInchesPatterns& Get() {
    static const FeetInchesPatterns patterns;
    return patterns;
  }
};

inline bool Matches(const std::string& text, const boost::regex& pattern) {
  return boost::regex_match(text, pattern);
}

}  // namespace kor::reference
