/*
 * Reports the system's power status from the power supply folders under a root that tests may
 * replace. Each supply folder is read in sorted name order: Mains and USB supplies decide the line
 * status, and present batteries not scoped to a device are gathered with their capacity, energy,
 * charge, level and charging state. Their figures are then combined into one life percentage and
 * one flag, the worst battery deciding when only levels are known.
 */
#include "platform/Power.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace kor::platform {
namespace {

// Guards gRoot, which SetPowerSupplyRoot may change while another thread reads it.
std::mutex gRootMutex;
std::string gRoot;  // empty: the default

// The first line of a small attribute file, or nullopt when it is not a readable regular file.
std::optional<std::string> ReadAttribute(const std::string& folder, const char* name) {
  const std::string path = folder + "/" + name;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  // A single read of at most 64 bytes: a longer value is cut there. Only its first line is kept,
  // without trailing spaces, tabs or carriage returns.
  char buffer[64];
  ssize_t n;
  do {
    n = ::read(fd, buffer, sizeof buffer);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n < 0) return std::nullopt;
  std::string_view text(buffer, static_cast<std::size_t>(n));
  text = text.substr(0, text.find('\n'));
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\t'))
    text.remove_suffix(1);
  return std::string(text);
}

std::optional<std::int64_t> ReadNumber(const std::string& folder, const char* name) {
  const auto text = ReadAttribute(folder, name);
  if (!text || text->empty()) return std::nullopt;
  std::int64_t value = 0;
  // The whole text must be the number: " 42", "+42" or "42%" give nullopt.
  const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

struct Battery {
  std::optional<std::int64_t> capacity, energyNow, energyFull, chargeNow, chargeFull;
  std::optional<std::string> level;
  bool charging = false;
};

// An absent or unknown level gives 255, which Severity ranks worst.
int LevelFlag(const std::optional<std::string>& level) {
  if (!level) return 255;
  if (*level == "High" || *level == "Full") return 1;
  if (*level == "Normal") return 0;
  if (*level == "Low") return 2;
  if (*level == "Critical") return 4;
  return 255;
}

// Severity order of the level flags: the worst battery decides.
int Severity(int flag) {
  // A High battery (1) beside a Low one (2) ranks 0 against 2, so the flag becomes 2.
  switch (flag) {
    case 1:
      return 0;
    case 0:
      return 1;
    case 2:
      return 2;
    case 4:
      return 3;
    default:
      return 4;
  }
}

// Σ now / Σ full over every battery, or nullopt when one lacks a usable pair.
std::optional<std::int64_t> Ratio(const std::vector<Battery>& batteries,
                                  std::optional<std::int64_t> Battery::*now,
                                  std::optional<std::int64_t> Battery::*full) {
  // Sums are long double so that adding large values and multiplying by 100 cannot overflow. Two
  // batteries at 30 of 50 and 10 of 50 give 40 * 100 / 100 = 40, truncated toward zero.
  long double sumNow = 0, sumFull = 0;
  for (const auto& b : batteries) {
    if (!(b.*now) || !(b.*full) || *(b.*full) <= 0 || *(b.*now) < 0) return std::nullopt;
    sumNow += static_cast<long double>(*(b.*now));
    sumFull += static_cast<long double>(*(b.*full));
  }
  return static_cast<std::int64_t>(sumNow * 100 / sumFull);
}

}  // namespace

void SetPowerSupplyRoot(const std::string& root) {
  std::lock_guard lock(gRootMutex);
  gRoot = root;
}

std::string PowerSupplyRoot() {
  std::lock_guard lock(gRootMutex);
  return gRoot.empty() ? std::string(kDefaultPowerSupplyRoot) : gRoot;
}

bool GetSystemPowerStatus(SystemPowerStatus& status) {
  namespace fs = std::filesystem;
  const std::string root = PowerSupplyRoot();
  std::error_code ec;
  fs::directory_iterator it(root, ec);
  if (ec) return false;
  std::vector<std::string> supplies;
  // Errors while listing come back through ec; any of them fails the whole call.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    supplies.push_back(it->path().string());
  }
  // Sorting fixes the order, so the first battery, whose level seeds the flag, is the same on
  // every call.
  std::sort(supplies.begin(), supplies.end());

  bool lineSupplies = false, online = false;
  std::vector<Battery> batteries;
  for (const auto& supply : supplies) {
    const auto type = ReadAttribute(supply, "type");
    if (!type) continue;
    if (*type == "Mains" || *type == "USB") {
      lineSupplies = true;
      const auto on = ReadNumber(supply, "online");
      online = online || (on && *on != 0);
      continue;
    }
    if (*type != "Battery") continue;
    const auto present = ReadNumber(supply, "present");
    // A missing present file counts as present; only an explicit 0 skips the supply.
    if (present && *present == 0) continue;
    const auto scope = ReadAttribute(supply, "scope");
    if (scope && *scope == "Device") continue;
    Battery b;
    b.capacity = ReadNumber(supply, "capacity");
    if (b.capacity && (*b.capacity < 0)) b.capacity.reset();
    b.energyNow = ReadNumber(supply, "energy_now");
    b.energyFull = ReadNumber(supply, "energy_full");
    b.chargeNow = ReadNumber(supply, "charge_now");
    b.chargeFull = ReadNumber(supply, "charge_full");
    b.level = ReadAttribute(supply, "capacity_level");
    const auto state = ReadAttribute(supply, "status");
    b.charging = state && *state == "Charging";
    batteries.push_back(std::move(b));
  }

  SystemPowerStatus result;
  // The line status is 255 when there is no Mains or USB supply at all, else 1 when any one of
  // them is online.
  result.ACLineStatus = lineSupplies ? (online ? 1 : 0) : 255;
  if (batteries.empty()) {
    result.BatteryFlag = 128;
    result.BatteryLifePercent = 255;
    status = result;
    return true;
  }

  std::optional<std::int64_t> life;
  if (batteries.size() == 1) {
    // One battery uses its capacity alone. Several prefer the energy ratio, then the charge ratio,
    // then the mean of capacities each clamped at 100: capacities 80 and 100 give 90.
    life = batteries.front().capacity;
  } else {
    life = Ratio(batteries, &Battery::energyNow, &Battery::energyFull);
    if (!life) life = Ratio(batteries, &Battery::chargeNow, &Battery::chargeFull);
    if (!life) {
      std::int64_t sum = 0;
      bool all = true;
      for (const auto& b : batteries) {
        if (!b.capacity) {
          all = false;
          break;
        }
        sum += std::min<std::int64_t>(*b.capacity, 100);
      }
      if (all) life = sum / static_cast<std::int64_t>(batteries.size());
    }
  }
  // A capacity or ratio above 100 is clamped, so the percentage fits its byte.
  if (life) life = std::min<std::int64_t>(*life, 100);

  int flag;
  if (life) {
    result.BatteryLifePercent = static_cast<std::uint8_t>(*life);
    // Checked in this order: 70 gives 1, 50 gives 0, 20 gives 2, 3 gives 4.
    flag = *life > 66 ? 1 : *life < 5 ? 4 : *life < 33 ? 2 : 0;
  } else {
    flag = LevelFlag(batteries.front().level);
    for (const auto& b : batteries) {
      const int f = LevelFlag(b.level);
      if (Severity(f) > Severity(flag)) flag = f;
    }
  }
  const bool charging =
      std::any_of(batteries.begin(), batteries.end(), [](const Battery& b) { return b.charging; });
  // Any charging battery adds 8 to a known flag (Low charging: 2 + 8 = 10); 255 stays as it is.
  if (charging && flag != 255) flag += 8;
  result.BatteryFlag = static_cast<std::uint8_t>(flag);
  status = result;
  return true;
}

}  // namespace kor::platform
