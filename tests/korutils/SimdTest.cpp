#include "korutils/internal/Simd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

// The SSE2 and the plain halves of every fast path give the same answer on the same input. Only
// the plain half is the reference: each check also says what the answer must be where a wrong
// plain half could agree with a wrong SSE2 half.

namespace kor::detail::simd {
namespace {

#if defined(__SSE2__)

// Lengths around the 8-unit blocks and their multiples, where the block loops and the tails meet.
constexpr std::size_t kLengths[] = {0, 1, 2, 7, 8, 9, 15, 16, 17, 23, 24, 25, 31, 32, 33, 64, 65};
// Where a text starts past an aligned address, in units.
constexpr std::size_t kStarts[] = {0, 1, 3, 7};

// Units that a scan done bytewise, signed or on the wrong half of a unit would confuse: the same
// low byte with another high byte, bytes >= 0x80, surrogates, the extremes.
constexpr char16_t kTricky[] = {u'a',   u'b',   0x0000, 0x0100, 0x0061, 0x6100, 0x007F,
                                0x0080, 0x00FF, 0x8000, 0xD800, 0xDC00, 0xFFFF, 0xFF61};

// A text placed `start` units past a 16-byte boundary, so that the loads are unaligned, in an
// allocation that ends where the text ends: a load past the end is a read outside it, which the
// address sanitizer reports.
class Placed {
 public:
  Placed(const std::u16string& text, std::size_t start)
      : storage_(static_cast<char16_t*>(::operator new(
            std::max<std::size_t>(start + text.size(), 1) * sizeof(char16_t), kAlignment))),
        begin_(storage_.get() + start) {
    std::copy(text.begin(), text.end(), begin_);
  }
  char16_t* data() { return begin_; }

 private:
  static constexpr std::align_val_t kAlignment{16};
  struct Free {
    void operator()(char16_t* p) const { ::operator delete(p, kAlignment); }
  };
  std::unique_ptr<char16_t, Free> storage_;
  char16_t* begin_;
};

TEST(Simd, FirstDifferenceAgreesForADifferenceAtEveryPlace) {
  for (std::size_t n : kLengths) {
    for (std::size_t start : kStarts) {
      for (char16_t unit : kTricky) {
        // No difference, then one at each place; the later units differ too, so only the first
        // counts.
        for (std::size_t at = 0; at <= n; ++at) {
          std::u16string a(n, unit), b(n, unit);
          for (std::size_t i = at; i < n; ++i)
            b[i] = static_cast<char16_t>(unit ^ (i == at ? 0x0100 : 0x0001));
          Placed pa(a, start), pb(b, start + 1);
          SCOPED_TRACE(testing::Message() << "n " << n << " start " << start << " unit "
                                          << unsigned(unit) << " at " << at);
          EXPECT_EQ(plain::FirstDifference(pa.data(), pb.data(), n), at);
          EXPECT_EQ(sse2::FirstDifference(pa.data(), pb.data(), n), at);
        }
      }
    }
  }
}

TEST(Simd, FindAgreesForTheUnitAtEveryPlace) {
  for (std::size_t n : kLengths) {
    for (std::size_t start : kStarts) {
      for (char16_t wanted : kTricky) {
        // The haystack holds units that share a byte with the wanted one but are not it.
        const char16_t other = static_cast<char16_t>(wanted ^ 0x0100);
        for (std::size_t at = 0; at <= n; ++at) {
          std::u16string text(n, other);
          if (at < n) text[at] = wanted;
          if (at + 1 < n) text[n - 1] = wanted;  // a later one is not the first
          Placed p(text, start);
          SCOPED_TRACE(testing::Message() << "n " << n << " start " << start << " wanted "
                                          << unsigned(wanted) << " at " << at);
          EXPECT_EQ(plain::Find(p.data(), p.data() + n, wanted) - p.data(), std::ptrdiff_t(at));
          EXPECT_EQ(sse2::Find(p.data(), p.data() + n, wanted) - p.data(), std::ptrdiff_t(at));
        }
      }
    }
  }
}

TEST(Simd, DigitsAgreeWithANonDigitAtEveryPlace) {
  // Just outside '0'..'9', and units whose low byte is a digit.
  constexpr char16_t kNotDigits[] = {u'/',   u':',   0x0000, 0x0130, 0x3039, 0xFF10,
                                     0x8030, 0xFFFF, u' ',   u'-',   u'.',   0x0660};
  std::uint64_t eight = 0, eightPlain = 0;
  std::uint32_t four = 0, fourPlain = 0;
  const std::u16string digits = u"31415926";
  for (std::size_t start : kStarts) {
    Placed whole(digits, start);
    ASSERT_TRUE(sse2::EightDigits(whole.data(), eight));
    ASSERT_TRUE(plain::EightDigits(whole.data(), eightPlain));
    EXPECT_EQ(eight, 0x0602090501040103u);
    EXPECT_EQ(eightPlain, eight);
    ASSERT_TRUE(sse2::FourDigits(whole.data(), four));
    ASSERT_TRUE(plain::FourDigits(whole.data(), fourPlain));
    EXPECT_EQ(four, 0x01040103u);
    EXPECT_EQ(fourPlain, four);
    for (char16_t bad : kNotDigits) {
      for (std::size_t at = 0; at < 8; ++at) {
        std::u16string text = digits;
        text[at] = bad;
        Placed p(text, start);
        SCOPED_TRACE(testing::Message()
                     << "start " << start << " unit " << unsigned(bad) << " at " << at);
        EXPECT_FALSE(sse2::EightDigits(p.data(), eight));
        EXPECT_FALSE(plain::EightDigits(p.data(), eightPlain));
        EXPECT_EQ(sse2::FourDigits(p.data(), four), at >= 4);
        EXPECT_EQ(plain::FourDigits(p.data(), fourPlain), at >= 4);
      }
    }
  }
}

TEST(Simd, ScansAgreeOnRandomTexts) {
  std::mt19937 random(20240611);
  // Few distinct units, so that matches and equal runs are common.
  auto unit = [&] {
    return static_cast<char16_t>(kTricky[random() % 4] ^ (random() % 3 == 0 ? 0x0100 : 0));
  };
  for (int round = 0; round < 20000; ++round) {
    const std::size_t n = random() % 70;
    std::u16string a(n, u'\0');
    for (auto& c : a)
      c = unit();
    std::u16string b = a;
    if (n && random() % 4) b[random() % n] = unit();
    Placed pa(a, random() % 8), pb(b, random() % 8);
    SCOPED_TRACE(testing::Message() << "round " << round);
    ASSERT_EQ(sse2::FirstDifference(pa.data(), pb.data(), n),
              plain::FirstDifference(pa.data(), pb.data(), n));
    const char16_t wanted = unit();
    ASSERT_EQ(sse2::Find(pa.data(), pa.data() + n, wanted),
              plain::Find(pa.data(), pa.data() + n, wanted));
    if (n >= 8) {
      std::u16string d(8, u'0');
      for (auto& c : d)
        c = random() % 12 ? static_cast<char16_t>(u'0' + random() % 10) : unit();
      Placed pd(d, random() % 8);
      std::uint64_t e1 = 0, e2 = 0;
      std::uint32_t f1 = 0, f2 = 0;
      const bool eight = plain::EightDigits(pd.data(), e1), four = plain::FourDigits(pd.data(), f1);
      ASSERT_EQ(sse2::EightDigits(pd.data(), e2), eight);
      ASSERT_EQ(sse2::FourDigits(pd.data(), f2), four);
      if (eight) {
        ASSERT_EQ(e1, e2);
      }
      if (four) {
        ASSERT_EQ(f1, f2);
      }
    }
  }
}

// Eight boxes as the line group keeps them: one aligned array per edge.
struct EightBoxes {
  alignas(16) float minX[8], minY[8], maxX[8], maxY[8];
  unsigned Plain(const float (&q)[4]) const {
    return plain::BoxesMeeting8(minX, minY, maxX, maxY, q[0], q[1], q[2], q[3]);
  }
  unsigned Sse2(const float (&q)[4]) const {
    return sse2::BoxesMeeting8(minX, minY, maxX, maxY, q[0], q[1], q[2], q[3]);
  }
};

TEST(Simd, BoxesMeetingAgreeOnEdgesInfinitiesAndNaN) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  const float nan = std::nanf("");
  // Box i of the table is set in lane i; the query is (0, 0)-(1, 1).
  const float q[4] = {0, 0, 1, 1};
  EightBoxes boxes{{-1, 1, 1.5f, 0.5f, -inf, inf, nan, 0},
                   {-1, 1, 0, 0.25f, -inf, -inf, 0, 0},
                   {0, 2, 2, 0.75f, inf, -inf, 1, 1},
                   {0, 2, 1, 0.5f, inf, inf, 1, nan}};
  // Touching corner, touching corner, right of it, inside, everything, the unused place
  // (+inf, -inf), NaN, NaN.
  EXPECT_EQ(boxes.Plain(q), 0b00011011u);
  EXPECT_EQ(boxes.Sse2(q), 0b00011011u);

  std::mt19937 random(7);
  const float values[] = {-inf, -2, -1, -0.5f, 0, 0.5f, 1, 2, inf, nan, -0.0f};
  auto pick = [&] { return values[random() % std::size(values)]; };
  for (int round = 0; round < 20000; ++round) {
    for (int i = 0; i < 8; ++i) {
      boxes.minX[i] = pick();
      boxes.minY[i] = pick();
      boxes.maxX[i] = pick();
      boxes.maxY[i] = pick();
    }
    const float query[4] = {pick(), pick(), pick(), pick()};
    SCOPED_TRACE(testing::Message() << "round " << round);
    ASSERT_EQ(boxes.Sse2(query), boxes.Plain(query));
  }
}

#else

TEST(Simd, OnlyThePlainHalfIsBuiltHere) {
  GTEST_SKIP() << "no SSE2 on this processor";
}

#endif

}  // namespace
}  // namespace kor::detail::simd
