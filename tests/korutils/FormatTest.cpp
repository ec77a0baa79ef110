// Edge cases of the printf engine behind KorString::Format and the logger.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>

#include "korutils/KorString.h"

namespace kor {
namespace {

TEST(Format, OddConversionsPrintAsWrittenWithoutTakingArguments) {
  struct Case {
    KorString got;
    std::u16string_view want;
  };
  const Case cases[] = {
      // An unknown conversion takes no argument: the next one still gets its own.
      {KorString::Format("%y %d", 5), u"%y 5"},
      // A multi-byte character after '%' stays whole.
      {KorString::Format("100%ü %d", 1), u"100%ü 1"},
      // A wide conversion character outside ASCII must not be read as its low byte ('d').
      {KorString::Format(u"%\u0164 %d", 2), u"%\u0164 2"},
      {KorString::Format("%5% %d", 3), u"% 3"},
      {KorString::Format("%n%d", static_cast<int*>(nullptr), 4), u"4"},
      {KorString::Format("end %"), u"end "},
      {KorString::Format("%s|%ls", static_cast<const char*>(nullptr),
                         static_cast<const char16_t*>(nullptr)),
       u"(null)|(null)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.got.ToUtf8());
    EXPECT_EQ(c.got.view(), c.want);
  }
}

TEST(Format, CharactersWidthsAndPrecisions) {
  struct Case {
    KorString got;
    std::u16string_view want;
  };
  const char latin1 = static_cast<char>(0xE9);  // sign-extended when passed through varargs
  const Case cases[] = {
      {KorString::Format("%c|%lc|%lc", latin1, 0x263A, 0x1F600), u"é|☺|\U0001F600"},
      {KorString::Format("%-*d|%*d", 4, 7, -4, 7), u"7   |7   "},
      {KorString::Format("%.*s|%.*s", -1, "all", 2, "cut"), u"all|cu"},
      {KorString::Format("%.0d|%.3d|%#o|%#x", 0, 7, 8, 0), u"|007|010|0"},
      {KorString::Format("%08.3f|%-8.2e|%+.0f", -3.14159, 1234.5, 2.0), u"-003.142|1.23e+03|+2"},
      {KorString::Format("%05f|%5.1f", HUGE_VAL, -0.05), u"  inf| -0.1"},
      {KorString::Format("%hhd|%hd|%hu", 300, 70000, 70000), u"44|4464|4464"},
      {KorString::Format("%I64d|%jd|%td", -5LL, INTMAX_MIN, std::ptrdiff_t{-1}),
       u"-5|-9223372036854775808|-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.got.ToUtf8());
    EXPECT_EQ(c.got.view(), c.want);
  }
}

TEST(Format, WidthsFromArgumentsAreClamped) {
  // INT_MIN cannot be negated; an absurd width must not size a gigabyte string.
  EXPECT_EQ(KorString::Format("%*d", INT_MIN, 1).length(), std::size_t(1) << 20);
  EXPECT_EQ(KorString::Format("%*d", INT_MAX, 1).length(), std::size_t(1) << 20);
  EXPECT_EQ(KorString::Format("%.*d", INT_MAX, 1).length(), std::size_t(1) << 20);
  EXPECT_EQ(KorString::Format("%99999999999d", 1).length(), std::size_t(1) << 20);
}

}  // namespace
}  // namespace kor
