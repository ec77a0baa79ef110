#include "vfutils/settings/SettingsStore.h"

#include <cmath>
#include <limits>
#include <vector>

#include "korutils/FileLock.h"
#include "korutils/Files.h"
#include "korutils/Log.h"
#include "korutils/Numbers.h"
#include "settings/SettingsObjects.h"
#include "vfutils/folders/AppFolders.h"
#include "vfutils/settings/LogSites.h"

namespace kor {
namespace {

// What a read leaves to report: nothing when the file was read or is not there (no settings yet),
// else why the file that is there did not read.
Status Unread(Status read) {
  if (read.reason() == ReadError::kAbsent) return {};
  return read;
}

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

struct SettingsStore::Transaction::State {
  SettingsStore* store = nullptr;
  FileLock lock;
  // The store as the transaction found it (after taking up the file) or as its last successful
  // write left it: what an unsaved change goes back to.
  IniDocument document;
  std::vector<SettingId> changed;
  bool unsaved = false;
  struct Told {
    SettingId id;
    std::uint64_t value;
    bool save;
  };
  std::vector<Told> told;    // notifications held back until the lock is gone
  std::size_t toldKept = 0;  // those of changes that were written

  void Keep() {
    const SettingsStore& s = *store;
    document = s.document_;
    changed = s.changed_;
    unsaved = s.unsaved_;
    toldKept = told.size();
  }

  void RollBack() {
    SettingsStore& s = *store;
    s.document_ = document;
    for (const SettingId id : s.changed_)
      s.changedMark_[id] = false;
    s.changed_ = changed;
    for (const SettingId id : s.changed_)
      s.changedMark_[id] = true;
    s.unsaved_ = unsaved;
    s.Restructured();
    told.resize(toldKept);
  }
};

SettingsStore::Transaction::Transaction(std::unique_ptr<State> state) noexcept
    : state_(std::move(state)) {}

SettingsStore::Transaction::Transaction(Transaction&& other) noexcept
    : state_(std::move(other.state_)) {}

SettingsStore::Transaction::~Transaction() {
  if (!state_) return;
  SettingsStore& store = *state_->store;
  store.transaction_ = nullptr;
  state_->RollBack();  // what was not written since the last write
  // The lock goes before any listener runs: a listener may save, or take a while.
  state_->lock.Release();
  for (const auto& told : state_->told)
    store.Notify(told.id, told.value, told.save);
}

bool SettingsStore::Transaction::Write() {
  if (state_->store->WriteLocked()) return true;
  state_->RollBack();
  return false;
}

Result<SettingsStore::Transaction> SettingsStore::Begin() {
  if (path_.empty()) return Fail("no settings file");
  if (transaction_) return Fail("a transaction of this store is under way");
  auto lock = FileLock::Acquire(path_, lockWait_);
  if (!lock) {
    KOR_LOG(logsite::SettingsStore::kLockNotHad, "%s", lock.error().c_str());
    return Fail(lock.error());
  }
  // Not logged here: the caller knows what could not be done without the file.
  if (!TakeUpFile()) return Fail(NativePath(path_) + " is there but does not read");
  auto state = std::make_unique<Transaction::State>();
  state->store = this;
  state->lock = std::move(*lock);
  state->Keep();
  transaction_ = state.get();
  return Transaction(std::move(state));
}

KorString SettingsStore::DefaultPath() {
  // Without a user settings folder there is no file: the store then lives in memory only.
  return HiddenFieldFolder().empty() ? KorString() : FieldSettingsFile();
}

SettingsStore::SettingsStore(KorString path) : path_(std::move(path)) {
  if (!path_.empty()) {
    unread_ = Unread(ReadIniFile(path_, document_, encoding_));
    Restructured();
  }
}

SettingsStore::~SettingsStore() {
  // Only what changed since the file was read or written: a store that was merely read leaves
  // its file as it found it, whatever form it had.
  if (unsaved_) (void)WriteFile();  // a failure is logged; nobody is left to tell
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
  if (const KorString* text = Find(id, *key)) (void)TextToNumber(text->view(), value);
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
  MarkChanged(id);
  if (transaction_) {
    // Held back until the transaction ends; queued before the write, which keeps it.
    Notify(id, notified, save);
    if (save) (void)WriteFile();
    return true;
  }
  if (save) (void)WriteFile();  // logged; the result does not depend on it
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
    if (section->second.erase(key->key)) Restructured();
    if (section->second.empty()) document_.erase(section);
  }
  // Even a key this copy does not hold: another program may have saved it since, and the
  // deletion is the later word on it.
  MarkChanged(id);
  if (save) (void)WriteFile();  // logged
  return true;
}

bool SettingsStore::Reload(const KorString& path) {
  if (!path.empty()) {
    path_ = path;
    encoding_ = kIniUtf16;
  }
  if (path_.empty()) return false;
  Status read = ReadIniFile(path_, document_, encoding_);
  Restructured();
  const bool wasRead = read.ok();
  unread_ = Unread(std::move(read));
  for (const SettingId id : changed_)
    changedMark_[id] = false;
  changed_.clear();
  unsaved_ = false;
  return wasRead;
}

void SettingsStore::Save() {
  (void)WriteFile();  // logged; Save reports nothing
}

bool SettingsStore::WriteFile() {
  if (path_.empty()) return false;
  if (transaction_) return WriteLocked();  // under the transaction's lock
  const auto lock = FileLock::Acquire(path_, lockWait_);
  if (!lock) {
    KOR_LOG(logsite::SettingsStore::kLockNotHad, "%s", lock.error().c_str());
    return false;
  }
  return WriteLocked();
}

void SettingsStore::MarkChanged(SettingId id) {
  unsaved_ = true;
  if (changedMark_[id]) return;
  changedMark_[id] = true;
  changed_.push_back(id);
}

bool SettingsStore::TakeUpFile() {
  IniDocument fresh;
  int encoding = kIniUtf16;
  if (Status read = ReadIniFile(path_, fresh, encoding); !read) {
    if (read.reason() != ReadError::kAbsent) {
      unread_ = std::move(read);
      return false;
    }
    fresh.clear();
    encoding = kIniUtf16;
  }
  // This process's word on the keys it changed; the file's on every other key.
  for (const SettingId id : changed_) {
    const auto key = SettingKeyOf(id);
    const auto section = document_.find(key->section);
    const KorString* text = nullptr;
    if (section != document_.end()) {
      const auto entry = section->second.find(key->key);
      if (entry != section->second.end()) text = &entry->second;
    }
    if (text) {
      fresh[key->section].insert_or_assign(key->key, *text);
    } else if (const auto there = fresh.find(key->section); there != fresh.end()) {
      there->second.erase(key->key);
      if (there->second.empty()) fresh.erase(there);
    }
  }
  document_ = std::move(fresh);
  encoding_ = encoding;
  unread_ = {};
  Restructured();
  return true;
}

bool SettingsStore::WriteLocked() {
  if (!TakeUpFile()) {
    KOR_LOG(logsite::SettingsStore::kSaveRefusedUnreadFile, "%s", path_.ToUtf8().c_str());
    return false;
  }
  if (!WriteIniFile(path_, document_, kIniUtf16)) {
    KOR_LOG(logsite::SettingsStore::kWriteFailed, "%s", path_.ToUtf8().c_str());
    return false;
  }
  for (const SettingId id : changed_)
    changedMark_[id] = false;
  changed_.clear();
  unsaved_ = false;
  if (transaction_) transaction_->Keep();
  return true;
}

void SettingsStore::Subscribe(const std::shared_ptr<SettingsListener>& listener) {
  if (listener) listeners_.insert(listener);
}

void SettingsStore::Unsubscribe(const std::shared_ptr<SettingsListener>& listener) {
  listeners_.erase(listener);
}

void SettingsStore::Notify(SettingId id, std::uint64_t value, bool save) {
  if (transaction_) {
    transaction_->told.push_back({id, value, save});
    return;
  }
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
