#pragma once
// Line-work control codes: codes typed with a point that steer how line work is drawn through
// the points. Case counts for the control codes ("BEG" is one, "beg" is not); the close code "C"
// is recognised in either case. Empty text is neither.

#include <array>
#include <string_view>

#include "vfutils/Export.h"

namespace kor {

// The codes in list order.
inline constexpr std::array<std::u16string_view, 6> kLineworkControlCodes = {u"AS", u"AE",  u"C",
                                                                             u"R",  u"BEG", u"END"};
// The same codes by number; 2 and 3 are the other way round from the list.
enum class LineworkCode { kAS = 0, kAE = 1, kR = 2, kC = 3, kBEG = 4, kEND = 5 };
inline constexpr std::array<std::u16string_view, 6> kLineworkCodeByNumber = {u"AS", u"AE",  u"R",
                                                                             u"C",  u"BEG", u"END"};

[[nodiscard]] VFUTILS_EXPORT bool IsControlCode(std::u16string_view text);
[[nodiscard]] VFUTILS_EXPORT bool IsCloseCode(std::u16string_view text);

}  // namespace kor
