#pragma once
// The field settings store: the application's numbered settings, kept in "/VESTRA_Field.ini" in the
// hidden field folder, read whole into memory and written back whole.
//
// A setting is named by its SettingId (1 to 2091); SettingKeyOf maps the number to a fixed
// section and key ("Settings", "Comm", "Windows", "Security", "DontAsk"). Values are stored as
// text; the type is whatever accessor a caller uses. Numbers 12 and 13 name the same key.
//
// Results of the typed operations:
//   Get...    sets the output to the default first; true when the id names a setting (whether or
//             not the key is stored); a missing key or a text that does not parse as the type
//             leaves the default. GetInt(2017, v, 5) on an empty store: true, v == 5.
//   TryGet... true with the value when the key holds a value of the type that is not the type's
//             absent marker (0, -1111111111, -1111111111.0, MissingStringMarker); otherwise false
//             with the output untouched. A stored "0" reads as absent through TryGetUInt.
//   Set...    false for an unknown id; otherwise stores the text, writes the file when `save` is
//             set (a failed write is logged, not reported), tells the listeners and returns true.
//             SetDouble refuses NaN and infinities (logged, false, nothing stored or told):
//             their texts ("nan", "inf") are no numbers to the reader, so they would read back
//             as the default here and in any other reader of the file.
//             The file keeps one line per key: a line break in a text is written as a blank,
//             and blanks around a value are not kept.
// An unknown id (0, 7, 16-999, 1011-1999, 2009, 2010, 2045, above 2091) is logged as
// ("SettingsStore", 138) when out of range and ("SettingsStore", 143) when the table holds no
// key for it (the whole table: vfutils/settings/LogSites.h).
//
// Several programs (the field program, the layout edition, the installer, the tool) share one
// user's file. A save therefore never writes the copy this process loaded: holding the lock
// beside the file (kor::FileLock, a bounded wait), it reads the file afresh, applies only the
// keys this process set or deleted since its last save, writes the result crash-safely and then
// keeps that result as its own document, so that values other programs saved meanwhile read
// through the store from then on. Two programs setting different keys keep both; for one key
// the last save wins. A save that cannot have the lock in time fails, logged as
// ("SettingsStore", 1004), and keeps its changes for the next save. Listeners are told after
// the lock is released, never while it is held.
//
// A file that exists but could not be read (not a regular file, over the reader's size cap, no
// permission, an I/O error) is never overwritten: a save that finds it so is refused and logged
// as ("SettingsStore", 1002), the exit-time one included; the settings set meanwhile live in
// memory and are saved, merged into the file, once it reads again. An absent file reads as
// empty and is created by the first save; a readable file keeps whatever lines it can make sense
// of. The store takes no lock of memory: callers serialise every call, and listeners are told
// synchronously on the caller's thread.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "korutils/FileLock.h"
#include "korutils/Ini.h"
#include "korutils/KorString.h"
#include "korutils/Result.h"
#include "vfutils/Export.h"

namespace kor {

using SettingId = std::uint32_t;

inline constexpr SettingId kFirstSettingId = 1;
inline constexpr SettingId kLastSettingId = 2091;

// Settings whose types this library's own callers fix.
inline constexpr SettingId kSettingLng = 2057;               // text: current language file
inline constexpr SettingId kSettingLngFromInstaller = 2058;  // text: installer language seen
inline constexpr SettingId kSettingLngZipSize = 2059;        // signed 32-bit: its pack's size
// The password locks' keys, unsigned 32-bit, in the "Security" section.
inline constexpr SettingId kFirstSecuritySetting = 1000;
inline constexpr SettingId kLastSecuritySetting = 1010;

// Absent-value markers of the try-reads.
inline constexpr std::uint32_t kAbsentUInt = 0;
inline constexpr std::int32_t kAbsentInt = -1111111111;
inline constexpr std::int64_t kAbsentInt64 = -1111111111;
inline constexpr double kAbsentDouble = -1111111111.0;
inline constexpr char16_t kMissingStringMarkerText[] = u"660BC401-0CA4-453d-BDB0-6C4EB506DBDB";
// The text marker as a KorString (one shared value).
VFUTILS_EXPORT const KorString& MissingStringMarker();

struct VFUTILS_EXPORT SettingKey {
  const KorString& section;
  const KorString& key;
};
// Section and key of a number, or nullopt when the number names no setting. No logging.
[[nodiscard]] VFUTILS_EXPORT std::optional<SettingKey> SettingKeyOf(SettingId id);
// The first number whose key is `key` (exact), or nullopt: "UserInterfaceScale" -> 12.
[[nodiscard]] VFUTILS_EXPORT std::optional<SettingId> SettingIdOfKey(std::u16string_view key);

class VFUTILS_EXPORT SettingsListener {
 public:
  virtual ~SettingsListener() = default;
  // value: SetUInt widened without sign, SetInt with sign, SetInt64 as is, SetDouble truncated
  // toward zero (from 2^63 up as unsigned, so the top bit stays; values beyond the 64-bit range
  // saturate; NaN and infinities are refused before anyone is told), SetString 0.
  virtual void OnSettingChanged(SettingId id, std::uint64_t value, bool save) = 0;
};

class VFUTILS_EXPORT SettingsInterface {
 public:
  virtual ~SettingsInterface() = default;
  virtual bool SetUInt(SettingId id, std::uint32_t value, bool save) = 0;
  virtual bool GetUInt(SettingId id, std::uint32_t& value, std::uint32_t defaultValue) = 0;
  [[nodiscard]] virtual bool TryGetUInt(SettingId id, std::uint32_t& value) = 0;
  virtual bool SetInt(SettingId id, std::int32_t value, bool save) = 0;
  virtual bool GetInt(SettingId id, std::int32_t& value, std::int32_t defaultValue) = 0;
  [[nodiscard]] virtual bool TryGetInt(SettingId id, std::int32_t& value) = 0;
  virtual bool SetInt64(SettingId id, std::int64_t value, bool save) = 0;
  virtual bool GetInt64(SettingId id, std::int64_t& value, std::int64_t defaultValue) = 0;
  [[nodiscard]] virtual bool TryGetInt64(SettingId id, std::int64_t& value) = 0;
  virtual bool SetDouble(SettingId id, double value, bool save) = 0;
  virtual bool GetDouble(SettingId id, double& value, double defaultValue) = 0;
  [[nodiscard]] virtual bool TryGetDouble(SettingId id, double& value) = 0;
  virtual bool SetString(SettingId id, const KorString& value, bool save) = 0;
  virtual bool GetString(SettingId id, KorString& value, KorString defaultValue) = 0;
  [[nodiscard]] virtual bool TryGetString(SettingId id, KorString& value) = 0;
  // Removes the key (and its section once empty); listeners are not told. false for a bad id.
  virtual bool DeleteSetting(SettingId id, bool save) = 0;
  // A non-empty path replaces the stored one. Reads the file afresh (the document is emptied
  // first, and changes not yet saved are dropped); false when there is no path or the file
  // cannot be read.
  [[nodiscard]] virtual bool Reload(const KorString& path) = 0;
  // Saves this process's changes into the file; the outcome is not reported (see
  // SettingsStore::WriteFile).
  virtual void Save() = 0;
};

class VFUTILS_EXPORT SettingsNotifier {
 public:
  virtual ~SettingsNotifier() = default;
  // A listener is held weakly and counted once however often it subscribes; one that dies
  // without unsubscribing is skipped.
  virtual void Subscribe(const std::shared_ptr<SettingsListener>& listener) = 0;
  virtual void Unsubscribe(const std::shared_ptr<SettingsListener>& listener) = 0;
};

class VFUTILS_EXPORT SettingsStore final : public SettingsInterface, public SettingsNotifier {
 public:
  // The process-wide store's file: HiddenFieldFolder + "/VESTRA_Field.ini" (empty while the user
  // settings folder is unknown).
  static KorString DefaultPath();

  // Reads `path` at once when it is not empty; a missing or unreadable file leaves the document
  // empty.
  explicit SettingsStore(KorString path);
  // Saves this process's changes when there are any (see WriteFile).
  ~SettingsStore() override;
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  bool SetUInt(SettingId id, std::uint32_t value, bool save) override;
  bool GetUInt(SettingId id, std::uint32_t& value, std::uint32_t defaultValue) override;
  [[nodiscard]] bool TryGetUInt(SettingId id, std::uint32_t& value) override;
  bool SetInt(SettingId id, std::int32_t value, bool save) override;
  bool GetInt(SettingId id, std::int32_t& value, std::int32_t defaultValue) override;
  [[nodiscard]] bool TryGetInt(SettingId id, std::int32_t& value) override;
  bool SetInt64(SettingId id, std::int64_t value, bool save) override;
  bool GetInt64(SettingId id, std::int64_t& value, std::int64_t defaultValue) override;
  [[nodiscard]] bool TryGetInt64(SettingId id, std::int64_t& value) override;
  bool SetDouble(SettingId id, double value, bool save) override;
  bool GetDouble(SettingId id, double& value, double defaultValue) override;
  [[nodiscard]] bool TryGetDouble(SettingId id, double& value) override;
  bool SetString(SettingId id, const KorString& value, bool save) override;
  bool GetString(SettingId id, KorString& value, KorString defaultValue) override;
  [[nodiscard]] bool TryGetString(SettingId id, KorString& value) override;
  bool DeleteSetting(SettingId id, bool save) override;
  [[nodiscard]] bool Reload(const KorString& path) override;
  void Save() override;

  void Subscribe(const std::shared_ptr<SettingsListener>& listener) override;
  void Unsubscribe(const std::shared_ptr<SettingsListener>& listener) override;

  // Save with its outcome: true when the file, read afresh under its lock with this process's
  // changes applied, was written (UTF-16, code 3) through the crash-safe writer. false without a
  // path, when the lock was not had in time, when the file is there but does not read
  // (FileUnread) or when the write failed; the old file then stays and the changes stay pending.
  // Every failure is logged.
  [[nodiscard]] bool WriteFile();
  // The file exists but the last read of it (construction, Reload or a save) failed.
  [[nodiscard]] bool FileUnread() const noexcept { return !unread_.ok(); }
  // Why, when FileUnread: the reader's failure (ReadError.h: "is not a regular file", "is ...
  // bytes, over the limit of ...", "Permission denied"); a success otherwise.
  [[nodiscard]] const Status& FileReadFailure() const noexcept { return unread_; }
  const KorString& Path() const noexcept { return path_; }
  const IniDocument& Document() const noexcept { return document_; }
  int Encoding() const noexcept { return encoding_; }
  // How long a save waits for another program's save of the file (kFileLockWait unless set).
  void SetLockWait(std::chrono::milliseconds wait) noexcept { lockWait_ = wait; }

  // A read-modify-write of settings together with files they name (the password locks' keys
  // and files): Begin takes the file's lock and the values other programs saved (the keys this
  // process changed keep its own), so that what the caller reads, decides and writes before the
  // transaction ends is what every program sees. While it lasts, saves use the lock it holds and
  // listeners are not told; when it ends the lock goes first, then the listeners hear of the
  // sets that were written. Changes not written by the end (or whose write failed) are undone:
  // the store goes back to what it held when the transaction began or last wrote, and no
  // listener hears of them. Begin fails without a path, when the lock is not had in time
  // (logged as for a save), when the file is there but does not read (FileUnread), or while
  // another transaction of this store lasts. No code of a caller's may run inside one.
  class VFUTILS_EXPORT Transaction {
   public:
    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction();
    // Saves the store's changes under the held lock; false (logged) when the write failed, and
    // the store is then back where the transaction began or last wrote.
    [[nodiscard]] bool Write();

   private:
    friend class SettingsStore;
    struct State;
    explicit Transaction(std::unique_ptr<State> state) noexcept;
    std::unique_ptr<State> state_;
  };
  [[nodiscard]] Result<Transaction> Begin();

 private:
  // The key of a valid id, else logged and nullopt.
  [[nodiscard]] std::optional<SettingKey> Check(SettingId id) const;
  // The stored text of a valid id, or null.
  const KorString* Find(SettingId id, const SettingKey& key) const;
  // The document's keys changed (added, removed, read afresh): cached lookups are stale.
  void Restructured() noexcept;
  template <class T>
  [[nodiscard]] bool GetNumber(SettingId id, T& value, T defaultValue) const;
  template <class T>
  [[nodiscard]] bool TryGetNumber(SettingId id, T& value, T marker) const;
  [[nodiscard]] bool Put(SettingId id, KorString text, bool save, std::uint64_t notified);
  void Notify(SettingId id, std::uint64_t value, bool save);
  void MarkChanged(SettingId id);
  // With the lock held: reads the file afresh and makes it the document, with this process's
  // changes applied. false when the file is there but does not read.
  [[nodiscard]] bool TakeUpFile();
  // With the lock held: TakeUpFile, then the crash-safe write; the changes are saved on true.
  [[nodiscard]] bool WriteLocked();

  KorString path_;
  IniDocument document_;
  int encoding_ = kIniUtf16;
  std::set<std::weak_ptr<SettingsListener>, std::owner_less<std::weak_ptr<SettingsListener>>>
      listeners_;
  // Where each id's text lies in the document (the map's nodes stay put), valid while its epoch
  // is the current one: a read then costs an index, not two map searches with text comparisons.
  struct CachedLookup {
    const KorString* text = nullptr;
    std::uint32_t epoch = 0;
  };
  mutable std::vector<CachedLookup> lookups_ = std::vector<CachedLookup>(kLastSettingId + 1);
  std::uint32_t epoch_ = 1;
  // The file existed but could not be read: no save may replace settings it never saw.
  Status unread_;
  // Set or deleted since the file was last read or written.
  bool unsaved_ = false;
  // The ids set or deleted since then, each once (changedMark_ tells which are in the list):
  // a save applies exactly these to the file as it finds it.
  std::vector<SettingId> changed_;
  std::vector<bool> changedMark_ = std::vector<bool>(kLastSettingId + 1);
  std::chrono::milliseconds lockWait_ = kFileLockWait;
  Transaction::State* transaction_ = nullptr;
};

// The process-wide store, created on first use (its file read then) and destroyed at exit, when
// it writes its file.
VFUTILS_EXPORT SettingsStore& SettingsStoreInstance();
VFUTILS_EXPORT SettingsInterface& GetSettingsStore();
VFUTILS_EXPORT SettingsNotifier& GetSettingsNotifier();
// Save on the process-wide store.
VFUTILS_EXPORT void SaveSettings();

}  // namespace kor
