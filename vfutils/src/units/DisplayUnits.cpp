/*
 * Holds one process-wide display-unit provider behind an atomic pointer. GetDisplayUnits returns
 * that provider, or a built-in default object while none is registered, so callers always get a
 * reference.
 */
#include "vfutils/units/DisplayUnits.h"

#include <atomic>

#include "korutils/Log.h"
#include "vfutils/units/LogSites.h"

namespace kor {
namespace {

// Fallback used while no provider is set; it returns the same fixed codes on every call.
class DefaultDisplayUnits final : public DisplayUnits {
 public:
  std::int32_t LengthUnit() const override { return 1; }
  std::int32_t LengthPrecision() const override { return 5; }
  std::int32_t AnglePrecision() const override { return 5; }
  std::int32_t AngleUnit() const override { return 0; }
  std::int32_t SlopeUnit() const override { return 0; }
  std::int32_t StationFormat() const override { return 0; }
  std::int32_t CoordinateOrder() const override { return 0; }
};

// Written at start-up and shut-down, read from any thread: an atomic pointer, no lock.
std::atomic<DisplayUnits*> gProvider{nullptr};

DisplayUnits& DefaultObject() {
  static DefaultDisplayUnits object;
  return object;
}

}  // namespace

DisplayUnits::~DisplayUnits() = default;

void SetDisplayUnits(DisplayUnits* provider) {
  DisplayUnits* previous = gProvider.exchange(provider, std::memory_order_acq_rel);
  // Logs when old and new are both set or both null, that is when one provider replaces another or
  // a clear finds none; the exchange happens in every case.
  if ((provider != nullptr) == (previous != nullptr))
    KOR_LOG(logsite::DisplayUnits::kRegistration, "");
}

DisplayUnits& GetDisplayUnits() {
  DisplayUnits* provider = gProvider.load(std::memory_order_acquire);
  // The default is a function-local static, built on first use.
  return provider ? *provider : DefaultObject();
}

}  // namespace kor
