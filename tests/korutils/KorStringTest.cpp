/*
 * Checks KorString as a UTF-16 value type: its empty state, UTF-8 conversion that turns invalid
 * input into U+FFFD, and copies that stay independent, also across threads. It also covers ordinal
 * comparison against std::u16string and case-insensitive comparison, Find and substring calls at
 * out-of-range positions, lowering, trimming and replacing, and printf-style Format that ignores
 * the locale.
 */
#include "korutils/KorString.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace kor {
namespace {

// A default, a null pointer and an empty narrow literal must all give a terminator that c_str can
// return, never a null pointer.
TEST(KorString, EmptyIsNeverNullAndHasLengthZero) {
  KorString a;
  KorString b(static_cast<const char16_t*>(nullptr));
  KorString c("");
  for (const KorString* s : {&a, &b, &c}) {
    ASSERT_NE(s->c_str(), nullptr);
    EXPECT_EQ(s->c_str()[0], u'\0');
    EXPECT_EQ(s->length(), 0u);
    EXPECT_TRUE(s->empty());
  }
}

TEST(KorString, ConvertsUtf8BothWaysAndReplacesInvalidSequences) {
  KorString s("Straße 東京 \xF0\x9F\x98\x80");
  EXPECT_EQ(s.view(), u"Straße 東京 \U0001F600");
  EXPECT_EQ(s.ToUtf8(), "Straße 東京 \xF0\x9F\x98\x80");
  // A lone continuation byte, a truncated sequence and an overlong form.
  EXPECT_EQ(KorString("a\x80z").view(), u"a\uFFFDz");
  EXPECT_EQ(KorString("a\xE6\x9D").view(), u"a\uFFFD");
  // Decoded leniently, C0 AF would give '/'. The check demands that no '/' appears.
  EXPECT_EQ(KorString("\xC0\xAF").view().find(u'/'), std::u16string_view::npos);
  // An unpaired surrogate in UTF-16 becomes U+FFFD in UTF-8.
  const char16_t lone[] = {u'x', 0xD800, u'y', 0};
  // U+FFFD encodes as EF BF BD in UTF-8.
  EXPECT_EQ(KorString(lone).ToUtf8(), "x\xEF\xBF\xBDy");
}

TEST(KorString, CopiesAreIndependentValues) {
  KorString a("shared text");
  // b is changed after the copy, so a must keep its old text. The self-assignment and self-append
  // below must read their source before writing.
  KorString b = a;
  b += u" changed";
  EXPECT_EQ(a.view(), u"shared text");
  EXPECT_EQ(b.view(), u"shared text changed");
  KorString c = b;
  c = a;
  EXPECT_EQ(c, a);
  KorString moved = std::move(c);
  EXPECT_EQ(moved, a);
  EXPECT_TRUE(c.empty());  // NOLINT(bugprone-use-after-move): moved-from is empty by contract
  KorString self("x");
  self = self;
  self += self;
  EXPECT_EQ(self.view(), u"xx");
}

TEST(KorString, CopiesAcrossThreadsKeepTheirValue) {
  const KorString original("a text shared by many threads");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Every thread copies the same const original by reference and appends to its copy. A wrong
    // length in any copy, or a changed original at the end, would show that copies share or damage
    // storage.
    threads.emplace_back([&original] {
      for (int i = 0; i < 10000; ++i) {
        KorString copy = original;
        copy += u'!';
        ASSERT_EQ(copy.length(), original.length() + 1);
      }
    });
  }
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(original.view(), u"a text shared by many threads");
}

TEST(KorString, ComparesOrdinallyAndIgnoringCase) {
  // 'B' is 0x42 and 'a' is 0x61, so the ordinal comparison puts upper case first.
  EXPECT_LT(KorString("B").Compare(u"a"), 0);  // ordinal: upper case sorts first
  EXPECT_EQ(KorString("abc").Compare(u"abc"), 0);
  EXPECT_GT(KorString("abcd").Compare(u"abc"), 0);
  EXPECT_EQ(KorString("HeLLo").CompareNoCase(u"hello"), 0);
  EXPECT_EQ(KorString("STRASSE").CompareNoCase(u"strasse"), 0);
  EXPECT_EQ(KorString("ΣΊΣΥΦΟΣ").CompareNoCase(u"σίσυφος"), 0);  // final sigma folds too
  EXPECT_LT(KorString("abc").CompareNoCase(u"ABD"), 0);
  EXPECT_GT(KorString("abcd").CompareNoCase(u"ABC"), 0);
  // Ordinal order as std::u16string has it, with the first difference at every place of texts
  // up to 40 units, both sides of 0x8000 (units compare unsigned).
  for (std::size_t length = 0; length <= 40; ++length) {
    const std::u16string base(length, u'k');
    for (std::size_t at = 0; at < length; ++at) {
      for (char16_t unit : {u'a', u'z', u'\u9000'}) {
        std::u16string other = base;
        other[at] = unit;
        for (std::size_t cut : {length, at + 1}) {
          const std::u16string shorter = other.substr(0, cut);
          SCOPED_TRACE(testing::Message() << length << " " << at << " " << cut);
          EXPECT_EQ(KorString(base).Compare(shorter) < 0, base.compare(shorter) < 0);
          EXPECT_EQ(KorString(base).Compare(shorter) > 0, base.compare(shorter) > 0);
          EXPECT_EQ(KorString(shorter).Compare(base) < 0, shorter.compare(base) < 0);
        }
      }
    }
  }
}

TEST(KorString, FindsAndCutsWithinBounds) {
  const KorString s("one/two/three");
  // Find and ReverseFind return -1 when nothing matches. Left, Mid and Right clamp a position or
  // count past the end instead of failing.
  EXPECT_EQ(s.Find(u"/"), 3);
  EXPECT_EQ(s.Find(u'/', 4), 7);
  EXPECT_EQ(s.Find(u"four"), -1);
  EXPECT_EQ(s.ReverseFind(u'/'), 7);
  EXPECT_EQ(s.ReverseFind(u"x"), -1);
  EXPECT_EQ(s.Left(3).view(), u"one");
  EXPECT_EQ(s.Left(100), s);
  EXPECT_EQ(s.Mid(8).view(), u"three");
  EXPECT_EQ(s.Mid(4, 3).view(), u"two");
  EXPECT_TRUE(s.Mid(100).empty());
  EXPECT_EQ(s.Right(5).view(), u"three");
}

TEST(KorString, LowerCasesAndTrims) {
  EXPECT_EQ(KorString("ÄBC Straße").Lower().view(), u"äbc straße");
  EXPECT_EQ(KorString(" \t text \r\n").Trimmed().view(), u"text");
  EXPECT_EQ(KorString("   ").Trimmed().view(), u"");
  EXPECT_EQ(KorString("++12+").Trimmed(u"+").view(), u"12");
  KorString r("a-b-c");
  // Replace returns the number of replacements. The inserted "--" is not searched again, which
  // gives 2 and not an endless loop.
  EXPECT_EQ(r.Replace(u"-", u"--"), 2u);
  EXPECT_EQ(r.view(), u"a--b--c");
}

TEST(KorString, FormatsLikePrintfWithoutLocale) {
  struct Case {
    KorString got;
    std::u16string_view want;
  };
  const char16_t* wide = u"wide ✓";
  // With "%05d", zero padding goes after the sign (-42 becomes "-0042"). "%S" takes a wide string
  // just as "%ls" does, and NaN and infinity print in lower case.
  const Case cases[] = {
      {KorString::Format("%d|%5d|%-5d|%05d|%+d", 42, 42, 42, -42, 7), u"42|   42|42   |-0042|+7"},
      {KorString::Format("%u %x %X %#x %o", 4000000000u, 255, 255, 255, 8),
       u"4000000000 ff FF 0xff 10"},
      {KorString::Format("%lld %zu", -9000000000000LL, std::size_t{12}), u"-9000000000000 12"},
      {KorString::Format("%.3f|%*.*lf|%.0f|%e", 3.14159, 6, 2, 2.5, 2.5, 1234.5),
       u"3.142|  2.50|2|1.234500e+03"},
      {KorString::Format("%g %g %g", 0.0001, 123456789.0, 100.0), u"0.0001 1.23457e+08 100"},
      {KorString::Format("%s and %ls and %S", "narrow ü", wide, wide),
       u"narrow ü and wide ✓ and wide ✓"},
      {KorString::Format("%c%c %.2s %%", 'o', 'k', "abc"), u"ok ab %"},
      {KorString::Format(u"%ls=%d", u"wide format", 5), u"wide format=5"},
      {KorString::Format("%f %f", std::nan(""), -HUGE_VAL), u"nan -inf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.got.ToUtf8());
    EXPECT_EQ(c.got.view(), c.want);
  }
}

}  // namespace
}  // namespace kor
