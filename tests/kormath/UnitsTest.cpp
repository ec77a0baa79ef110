/*
 * Checks the conversions of kormath/Units.h against exact definitions: single-unit factors, round
 * trips through each conversion and its inverse, exact results for typed decimal lengths, and
 * behaviour near the top of the double range. The US survey foot is built as 1200/3937 m and the
 * international foot as 0.3048 m, and every other expected value is derived from these two. The
 * boolean argument of the chain, yard, mile and square-chain functions picks the US family when
 * true. Each table row carries a name that SCOPED_TRACE prints when one of its expectations fails.
 */
#include "kormath/Units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace kor::math {
namespace {

TEST(Units, FactorsOfOneUnit) {
  struct Case {
    const char* name;
    double value;
    double expected;
  };
  // 1200/3937 m is the US survey foot; the US inch, chain, yard, mile and square-chain rows are
  // all derived from it, so they share its rounding.
  const double usFoot = 1200.0 / 3937.0;
  const std::vector<Case> cases = {
      {"US foot", UsFeetToMetres(1.0), usFoot},
      {"3937 US feet", UsFeetToMetres(3937.0), 1200.0},
      {"international foot", IntFeetToMetres(1.0), 0.3048},
      {"US inch", UsInchesToMetres(1.0), usFoot / 12.0},
      {"international inch", IntInchesToMetres(1.0), 0.0254},
      {"US chain", ChainsToMetres(1.0, true), 66.0 * usFoot},
      {"international chain", ChainsToMetres(1.0, false), 20.1168},
      {"1200 m in US feet", MetresToUsFeet(1200.0), 3937.0},
      {"0.3048 m in feet", MetresToIntFeet(0.3048), 1.0},
      {"0.0254 m in inches", MetresToIntInches(0.0254), 1.0},
      {"international yard", MetresToYards(0.9144, false), 1.0},
      {"US yard", MetresToYards(3.0 * usFoot, true), 1.0},
      {"international mile", MetresToMiles(1609.344, false), 1.0},
      {"US mile", MetresToMiles(5280.0 * usFoot, true), 1.0},
      {"family chain", MetresToFamilyChains(20.1168, false), 1.0},
      {"square chain", SquareMetresToSquareChains(404.68564224, false), 1.0},
      {"US square chain", SquareMetresToSquareChains(66.0 * 66.0 * usFoot * usFoot, true), 1.0},
      {"hectare text area", AreaForHectareText(12345.5), 12345.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The tolerance is relative above one and absolute below: an expected 1200 m allows 1.2e-9,
    // while an expected 1.0 allows 1e-12.
    EXPECT_NEAR(c.value, c.expected, 1e-12 * std::max(1.0, c.expected));
  }
}

// Each pair is a conversion out of metres and its inverse, for both the US and the international
// family.
TEST(Units, ConversionsAndTheirInversesRoundTrip) {
  using Fn = std::function<double(double)>;
  struct Pair {
    const char* name;
    Fn out;
    Fn back;
  };
  const std::vector<Pair> pairs = {
      {"US feet", MetresToUsFeet, UsFeetToMetres},
      {"international feet", MetresToIntFeet, IntFeetToMetres},
      {"US inches", MetresToUsInches, UsInchesToMetres},
      {"international inches", MetresToIntInches, IntInchesToMetres},
      {"US chains", [](double m) { return MetresToChains(m, true); },
       [](double c) { return ChainsToMetres(c, true); }},
      {"international chains", [](double m) { return MetresToChains(m, false); },
       [](double c) { return ChainsToMetres(c, false); }},
  };
  for (const Pair& p : pairs) {
    for (double metres : {1.0, -2.5, 0.0, 1234567.891, 1e-9}) {
      SCOPED_TRACE(std::string(p.name) + " " + std::to_string(metres));
      // Zero, a negative, a large and a tiny length each go out and back; 1234567.891 may drift by
      // about 1.2e-9, while 1e-9 must come back within 1e-15.
      EXPECT_NEAR(p.back(p.out(metres)), metres, 1e-15 * std::max(1.0, std::abs(metres)));
    }
  }
  // The US and international feet differ by two parts in a million: the families must not mix.
  EXPECT_NEAR(MetresToFeet(1000.0, true) / MetresToFeet(1000.0, false), 0.999998, 1e-9);
}

// Typed lengths land on the double nearest their exact value, not one unit of the last place off.
TEST(Units, TypedValuesConvertToTheNearestDouble) {
  // EXPECT_EQ, not EXPECT_NEAR: 12 × 0.3048 is exactly 3.6576, and the result must be the very
  // double that the literal 3.6576 parses to.
  EXPECT_EQ(IntFeetToMetres(12), 3.6576);
  EXPECT_EQ(IntInchesToMetres(10), 0.254);
  EXPECT_EQ(MetresToIntFeet(3.6576), 12.0);
  EXPECT_EQ(MetresToIntInches(0.254), 10.0);
  // 3937 US feet is exactly 1200 m, and 100 m is exactly 100 × 3937/1200 × 12 = 3937 US inches.
  EXPECT_EQ(UsFeetToMetres(3937), 1200.0);
  EXPECT_EQ(MetresToUsInches(100), 3937.0);
  EXPECT_EQ(ChainsToMetres(2, false), 40.2336);
  EXPECT_EQ(MetresToChains(40.2336, false), 2.0);
  EXPECT_EQ(MetresToYards(0.9144, false), 1.0);
  EXPECT_EQ(MetresToMiles(1609.344, false), 1.0);
}

// Near the top of the double range the integer factor must not overflow the product: every
// result that fits in a double is finite and as exact as the ratio allows.
TEST(Units, LargeValuesStayFinite) {
  constexpr double kMax = std::numeric_limits<double>::max();
  using Fn = std::function<double(double)>;
  struct Case {
    const char* name;
    Fn convert;
    double factor;  // result per input
  };
  const double usFoot = 1200.0 / 3937.0;
  const std::vector<Case> cases = {
      {"metres to US feet", MetresToUsFeet, 1.0 / usFoot},
      {"metres to feet", MetresToIntFeet, 1.0 / 0.3048},
      {"metres to US inches", MetresToUsInches, 12.0 / usFoot},
      {"metres to inches", MetresToIntInches, 1.0 / 0.0254},
      {"US feet to metres", UsFeetToMetres, usFoot},
      {"feet to metres", IntFeetToMetres, 0.3048},
      {"US inches to metres", UsInchesToMetres, usFoot / 12.0},
      {"inches to metres", IntInchesToMetres, 0.0254},
      {"metres to US chains", [](double m) { return MetresToChains(m, true); },
       1.0 / (66.0 * usFoot)},
      {"chains to metres", [](double c) { return ChainsToMetres(c, false); }, 20.1168},
      {"US chains to metres", [](double c) { return ChainsToMetres(c, true); }, 66.0 * usFoot},
      {"metres to yards", [](double m) { return MetresToYards(m, false); }, 1.0 / 0.9144},
      {"metres to US miles", [](double m) { return MetresToMiles(m, true); },
       1.0 / (5280.0 * usFoot)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The largest inputs whose results still fit, and one typed value from the middle.
    for (double value : {1e306, -1e306, kMax / std::max(1.0, c.factor) * 0.999, 12.5}) {
      // For a factor above one the third input is scaled down so that its result lands at 0.999 of
      // the largest double; for a factor at or below one it is 0.999 of the largest double itself.
      const double result = c.convert(value);
      EXPECT_TRUE(std::isfinite(result)) << value;
      // The check is on result/value, so one relative margin of 1e-15 × factor covers inputs from
      // 12.5 up to the top of the range.
      EXPECT_NEAR(result / value, c.factor, 1e-15 * c.factor) << value;
    }
  }
  // 1e306 m is about 3.28e306 US feet; a margin of 1e291 is about three parts in 1e16 of that.
  EXPECT_NEAR(MetresToUsFeet(1e306), 3937.0 / 1200.0 * 1e306, 1e291);
  // A result beyond the range is still an overflow.
  EXPECT_EQ(MetresToIntFeet(kMax), std::numeric_limits<double>::infinity());
  // A NaN input must come out as NaN, not as zero or some finite value.
  EXPECT_TRUE(std::isnan(MetresToUsFeet(std::nan(""))));
}

}  // namespace
}  // namespace kor::math
