/*
 * Checks that GetDisplayUnits answers with built-in defaults until a host object is registered
 * through SetDisplayUnits. While registered, it returns that very object, and after
 * SetDisplayUnits(nullptr) it falls back to the defaults. Registering over a host, or clearing
 * when nothing is registered, logs one error at the registration site but still stores the new
 * value.
 */
#include "vfutils/units/DisplayUnits.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "vfutils/units/LogSites.h"

namespace kor {
namespace {

constexpr LogSite kRegistration = logsite::DisplayUnits::kRegistration;

// Each answer is base_ plus a distinct offset from 1 to 7, so base 10 gives 11 to 17 and no answer
// equals a default.
class HostUnits : public DisplayUnits {
 public:
  explicit HostUnits(std::int32_t base) : base_(base) {}
  std::int32_t LengthUnit() const override { return base_ + 1; }
  std::int32_t LengthPrecision() const override { return base_ + 2; }
  std::int32_t AnglePrecision() const override { return base_ + 3; }
  std::int32_t AngleUnit() const override { return base_ + 4; }
  std::int32_t SlopeUnit() const override { return base_ + 5; }
  std::int32_t StationFormat() const override { return base_ + 6; }
  std::int32_t CoordinateOrder() const override { return base_ + 7; }

 private:
  std::int32_t base_;
};

// The order here fixes what each position in the expected vectors means.
std::vector<std::int32_t> Answers(const DisplayUnits& units) {
  return {units.LengthUnit(), units.LengthPrecision(), units.AnglePrecision(), units.AngleUnit(),
          units.SlopeUnit(),  units.StationFormat(),   units.CoordinateOrder()};
}

TEST(DisplayUnits, DefaultAnswersUntilAHostRegistersAndAfterItLeaves) {
  test::LogCapture log;
  EXPECT_EQ(Answers(GetDisplayUnits()), (std::vector<std::int32_t>{1, 5, 5, 0, 0, 0, 0}));

  HostUnits host(10);
  SetDisplayUnits(&host);
  // Comparing addresses shows that the registry keeps the pointer itself, so the host must be
  // unregistered before it goes out of scope.
  EXPECT_EQ(&GetDisplayUnits(), &host);
  EXPECT_EQ(Answers(GetDisplayUnits()), (std::vector<std::int32_t>{11, 12, 13, 14, 15, 16, 17}));
  SetDisplayUnits(nullptr);
  EXPECT_EQ(Answers(GetDisplayUnits()), (std::vector<std::int32_t>{1, 5, 5, 0, 0, 0, 0}));
  EXPECT_TRUE(log.errors().empty());
}

TEST(DisplayUnits, RegisteringTwiceOrRemovingNothingIsLoggedAndStoredAnyway) {
  test::LogCapture log;
  HostUnits first(10), second(20);
  SetDisplayUnits(&first);
  // Overwrites a registered host, which logs once, yet the second host wins.
  SetDisplayUnits(&second);
  EXPECT_EQ(log.errors(), test::Sites({kRegistration}));
  EXPECT_EQ(&GetDisplayUnits(), &second);
  SetDisplayUnits(nullptr);
  // The first nullptr clears the host without logging. This second one has nothing to clear, which
  // adds the second entry.
  SetDisplayUnits(nullptr);
  EXPECT_EQ(log.errors(), test::Sites({kRegistration, kRegistration}));
  EXPECT_EQ(GetDisplayUnits().LengthPrecision(), 5);
}

}  // namespace
}  // namespace kor
