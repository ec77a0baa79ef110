/*
 * Tells whether a text is one of the linework control codes, or the close code in either case.
 */
#include "vfutils/settings/LineworkCodes.h"

#include <algorithm>

namespace kor {

bool IsControlCode(std::u16string_view text) {
  return std::find(kLineworkControlCodes.begin(), kLineworkControlCodes.end(), text) !=
         kLineworkControlCodes.end();
}

bool IsCloseCode(std::u16string_view text) {
  return text == u"C" || text == u"c";
}

}  // namespace kor
