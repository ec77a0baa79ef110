#include "vfutils/settings/SettingsStore.h"

#include <cmath>
#include <limits>
#include <vector>

#include "korutils/Files.h"
#include "korutils/Log.h"
#include "korutils/Numbers.h"
#include "settings/SettingsObjects.h"
#include "vfutils/folders/AppFolders.h"
#include "vfutils/settings/LogSites.h"

namespace kor {
namespace {

// The listeners' value for SetDouble: truncation toward zero, with the values from 2^63 up taken
// as unsigned. Values no 64-bit integer holds saturate instead of being undefined.
std::uint64_t NotifiedValue(double value) {
  constexpr double kTwo63 = 9223372036854775808.0;
  constexpr double kTwo64 = 18446744073709551616.0;
  if (std::isnan(value)) return 0;
  if (value >= kTwo64) return std::numeric_limits<std::uint64_t>::max();
  if (value >= kTwo63) return static_cast<std::uint64_t>(value);
  if (value <= -kTwo63) return static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::min());
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
}

}  // namespace

KorString SettingsStore::DefaultPath() {
  // Without a user settings folder there is no file: the store then lives in memory only.
  return HiddenFieldFolder().empty() ? KorString() : FieldSettingsFile();
}

SettingsStore::SettingsStore(KorString path) : path_(std::move(path)) {
  if (!path_.empty()) {
    unreadFile_ = !ReadIniFile(path_, document_, encoding_) && !IsAbsent(path_);
    Restructured();
  }
}

SettingsStore::~SettingsStore() {
  // Only what changed since the file was read or written: a store that was merely read leaves
  // its file as it found it, whatever form it had.
  if (unsaved_) static_cast<void>(WriteFile());  // a failure is logged; nobody is left to tell
}

std::optional<SettingKey> SettingsStore::Check(SettingId id) const {
  if (id < kFirstSettingId || id > kLastSettingId) {
    KOR_LOG(logsite::SettingsStore::kIdOutOfRange, "");
    return std::nullopt;
  }
  auto key = SettingKeyOf(id);
  if (!key) KOR_LOG(logsite::SettingsStore::kIdUnknown, "");
  return key;
}

const KorString* SettingsStore::Find(SettingId id, const SettingKey& key) const {
  CachedLookup& lookup = lookups_[id];
  if (lookup.epoch != epoch_) {
    lookup.text = nullptr;
    lookup.epoch = epoch_;
    const auto section = document_.find(key.section);
    if (section != document_.end()) {
      const auto entry = section->second.find(key.key);
      if (entry != section->second.end()) lookup.text = &entry->second;
    }
  }
  return lookup.text;
}

void SettingsStore::Restructured() noexcept {
  if (++epoch_ == 0) {
    // After 2^32 changes an old epoch could come round again: start the cache afresh.
    for (auto& lookup : lookups_)
      lookup = {};
    epoch_ = 1;
  }
}

template <class T>
bool SettingsStore::GetNumber(SettingId id, T& value, T defaultValue) const {
  value = defaultValue;
  const auto key = Check(id);
  if (!key) return false;
  // A text that does not parse leaves the default.
  if (const KorString* text = Find(id, *key)) static_cast<void>(TextToNumber(text->view(), value));
  return true;
}

template <class T>
bool SettingsStore::TryGetNumber(SettingId id, T& value, T marker) const {
  const auto key = Check(id);
  const KorString* text = key ? Find(id, *key) : nullptr;
  if (!text) return false;
  T parsed = marker;
  if (!TextToNumber(text->view(), parsed) || parsed == marker) return false;
  value = parsed;
  return true;
}

bool SettingsStore::GetUInt(SettingId id, std::uint32_t& value, std::uint32_t defaultValue) {
  return GetNumber(id, value, defaultValue);
}

bool SettingsStore::GetInt(SettingId id, std::int32_t& value, std::int32_t defaultValue) {
  return GetNumber(id, value, defaultValue);
}

bool SettingsStore::GetInt64(SettingId id, std::int64_t& value, std::int64_t defaultValue) {
  return GetNumber(id, value, defaultValue);
}

bool SettingsStore::GetDouble(SettingId id, double& value, double defaultValue) {
  return GetNumber(id, value, defaultValue);
}

bool SettingsStore::GetString(SettingId id, KorString& value, KorString defaultValue) {
  value = std::move(defaultValue);
  const auto key = Check(id);
  if (!key) return false;
  if (const KorString* text = Find(id, *key)) value = *text;
  return true;
}

bool SettingsStore::TryGetUInt(SettingId id, std::uint32_t& value) {
  return TryGetNumber(id, value, kAbsentUInt);
}

bool SettingsStore::TryGetInt(SettingId id, std::int32_t& value) {
  return TryGetNumber(id, value, kAbsentInt);
}

bool SettingsStore::TryGetInt64(SettingId id, std::int64_t& value) {
  return TryGetNumber(id, value, kAbsentInt64);
}

bool SettingsStore::TryGetDouble(SettingId id, double& value) {
  return TryGetNumber(id, value, kAbsentDouble);
}

bool SettingsStore::TryGetString(SettingId id, KorString& value) {
  const auto key = Check(id);
  const KorString* text = key ? Find(id, *key) : nullptr;
  if (!text || text->Compare(MissingStringMarker().view()) == 0) return false;
  value = *text;
  return true;
}

bool SettingsStore::Put(SettingId id, KorString text, bool save, std::uint64_t notified) {
  const auto key = SettingKeyOf(id);  // checked by the caller
  if (document_[key->section].insert_or_assign(key->key, std::move(text)).second) Restructured();
  unsaved_ = true;
  if (save) static_cast<void>(WriteFile());  // logged; the result does not depend on it
  Notify(id, notified, save);
  return true;
}

bool SettingsStore::SetUInt(SettingId id, std::uint32_t value, bool save) {
  return Check(id) && Put(id, NumberToText(value), save, value);
}

bool SettingsStore::SetInt(SettingId id, std::int32_t value, bool save) {
  return Check(id) &&
         Put(id, NumberToText(value), save, static_cast<std::uint64_t>(std::int64_t{value}));
}

bool SettingsStore::SetInt64(SettingId id, std::int64_t value, bool save) {
  return Check(id) && Put(id, NumberToText(value), save, static_cast<std::uint64_t>(value));
}

bool SettingsStore::SetDouble(SettingId id, double value, bool save) {
  if (!Check(id)) return false;
  if (!std::isfinite(value)) {
    KOR_LOG(logsite::SettingsStore::kNonFiniteDouble, "");
    return false;
  }
  return Put(id, NumberToText(value), save, NotifiedValue(value));
}

bool SettingsStore::SetString(SettingId id, const KorString& value, bool save) {
  return Check(id) && Put(id, value, save, 0);
}

bool SettingsStore::DeleteSetting(SettingId id, bool save) {
  const auto key = Check(id);
  if (!key) return false;
  const auto section = document_.find(key->section);
  if (section != document_.end()) {
    if (section->second.erase(key->key)) {
      Restructured();
      unsaved_ = true;
    }
    if (section->second.empty()) document_.erase(section);
  }
  if (save) static_cast<void>(WriteFile());  // logged
  return true;
}

bool SettingsStore::Reload(const KorString& path) {
  if (!path.empty()) {
    path_ = path;
    encoding_ = kIniUtf16;
  }
  if (path_.empty()) return false;
  const bool read = ReadIniFile(path_, document_, encoding_);
  Restructured();
  unreadFile_ = !read && !IsAbsent(path_);
  unsaved_ = false;
  return read;
}

void SettingsStore::Save() {
  static_cast<void>(WriteFile());  // logged; Save reports nothing
}

bool SettingsStore::WriteFile() const {
  if (path_.empty()) return false;
  if (unreadFile_) {
    KOR_LOG(logsite::SettingsStore::kSaveRefusedUnreadFile, "%s", path_.ToUtf8().c_str());
    return false;
  }
  if (WriteIniFile(path_, document_, kIniUtf16)) {
    unsaved_ = false;
    return true;
  }
  KOR_LOG(logsite::SettingsStore::kWriteFailed, "%s", path_.ToUtf8().c_str());
  return false;
}

void SettingsStore::Subscribe(const std::shared_ptr<SettingsListener>& listener) {
  if (listener) listeners_.insert(listener);
}

void SettingsStore::Unsubscribe(const std::shared_ptr<SettingsListener>& listener) {
  listeners_.erase(listener);
}

void SettingsStore::Notify(SettingId id, std::uint64_t value, bool save) {
  if (listeners_.empty()) return;
  // A listener may subscribe or unsubscribe (itself or others) while being told; iterating a copy
  // keeps the walk valid, and one unsubscribed by a listener told before it is skipped: once
  // Unsubscribe has returned, that listener hears nothing more.
  const std::vector<std::weak_ptr<SettingsListener>> listeners(listeners_.begin(),
                                                               listeners_.end());
  for (const auto& weak : listeners) {
    if (!listeners_.contains(weak)) continue;
    if (const auto listener = weak.lock()) listener->OnSettingChanged(id, value, save);
  }
}

SettingsStore& detail::SettingsStorePlace::Get() {
  std::call_once(made_, [this] { store_.emplace(SettingsStore::DefaultPath()); });
  return *store_;
}

SettingsStore& SettingsStoreInstance() {
  return detail::gSettingsStore.Get();
}

SettingsInterface& GetSettingsStore() {
  return SettingsStoreInstance();
}

SettingsNotifier& GetSettingsNotifier() {
  return SettingsStoreInstance();
}

void SaveSettings() {
  SettingsStoreInstance().Save();
}

}  // namespace kor
