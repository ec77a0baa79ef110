#pragma once
// A tree of named groups holding named, typed parameters and child groups, filled lazily from a
// backend. The framework decides when to load, whether a value really changed and whom to tell;
// a backend (a ConfigStorage subclass with its own group and parameter classes) decides where the
// values live. One thread at a time per tree; nothing is ever removed from a tree.
//
//   XmlConfigStorage storage(path);
//   storage.FindGroup(u"Stake")->SetDouble(u"Tolerance", 0.125);   // marks the tree changed
//   double t = storage.FindGroup(u"Stake")->GetDouble(u"Tolerance", 0.0);

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "korutils/KorString.h"
#include "korutils/ReadError.h"
#include "vfutils/Export.h"

namespace kor {

enum class ConfigValueType : std::uint32_t {
  kNone = 0,
  kText = 1,
  kUInt = 2,
  kDouble = 3,
  kBool = 4
};

class ConfigGroup;
class ConfigRootGroup;
class ConfigStorage;

class VFUTILS_EXPORT ConfigParam {
 public:
  // Adds itself to the owner's parameter list, which owns it from then on.
  ConfigParam(ConfigGroup* owner, const KorString& name);
  ConfigParam(const ConfigParam&) = delete;
  ConfigParam& operator=(const ConfigParam&) = delete;
  virtual ~ConfigParam();                                            // slot 0
  [[nodiscard]] virtual bool Reserved();                             // slot 1: never called here
  [[nodiscard]] virtual bool LoadValue() = 0;                        // slot 2
  [[nodiscard]] virtual bool WriteBool(bool value) = 0;              // slot 3
  [[nodiscard]] virtual bool WriteDouble(double value) = 0;          // slot 4
  [[nodiscard]] virtual bool WriteUInt(std::uint32_t value) = 0;     // slot 5
  [[nodiscard]] virtual bool WriteText(const KorString& value) = 0;  // slot 6
  // Whether the backend can store a value of `type` (with `text` for a text) under this name:
  // asked before anything is attached or written, so that a refusal leaves the tree as it was.
  [[nodiscard]] virtual bool CanWrite(ConfigValueType type,
                                      const KorString* text);  // slot 7 (true)

  [[nodiscard]] bool GetBool(bool defaultValue);
  double GetDouble(double defaultValue);
  std::uint32_t GetUInt(std::uint32_t defaultValue);
  KorString GetString(const KorString& defaultValue = {});
  void SetBool(bool value);
  void SetDouble(double value);
  void SetUInt(std::uint32_t value);
  void SetString(const KorString& value);
  ConfigValueType GetType();

  const KorString& Name() const noexcept { return name_; }
  ConfigGroup* Owner() const noexcept { return owner_; }
  [[nodiscard]] bool HasValue() const noexcept { return hasValue_; }

 protected:
  // For backends filling a parameter from their store: no write, no notice.
  void AssignText(const KorString& value);
  void AssignUInt(std::uint32_t value);
  void AssignDouble(double value);
  void AssignBool(bool value);

 private:
  void Load(ConfigValueType wanted);
  void Store(ConfigValueType type);
  template <class Write, class Equal, class Assign>
  void TypedWrite(ConfigValueType type, const KorString* text, Write write, Equal equal,
                  Assign assign);

  ConfigGroup* owner_;
  ConfigValueType type_ = ConfigValueType::kNone;
  KorString name_;
  bool hasValue_ = false;
  bool needsLoad_ = true;
  // One of them is the value, after type_. An absent text buffer reads as "".
  std::optional<KorString> text_;
  std::uint32_t uint_ = 0;
  double double_ = 0.0;
  bool bool_ = false;
};

class VFUTILS_EXPORT ConfigGroup {
 public:
  // With a parent, adds itself to the end of the parent's child list, which owns it.
  ConfigGroup(ConfigGroup* parent, const KorString& name);
  ConfigGroup(const ConfigGroup&) = delete;
  ConfigGroup& operator=(const ConfigGroup&) = delete;
  virtual ~ConfigGroup();                                              // slot 0
  virtual ConfigStorage* GetStorage();                                 // slot 1
  [[nodiscard]] virtual bool ShouldLoadParams(const KorString& name);  // slot 2
  [[nodiscard]] virtual bool ShouldLoadGroups(const KorString& name);  // slot 3
  virtual ConfigParam* CreateParam(const KorString& name) = 0;         // slot 4
  virtual ConfigGroup* CreateGroup(const KorString& name) = 0;         // slot 5
  virtual ConfigParam* LoadParam(const KorString& name) = 0;           // slot 6
  virtual ConfigGroup* LoadGroup(const KorString& name) = 0;           // slot 7
  virtual void Reserved();                                             // slot 8: never called here
  virtual void LoadAllParams() = 0;                                    // slot 9
  virtual void LoadAllGroups() = 0;                                    // slot 10
  [[nodiscard]] virtual bool Persist() = 0;                            // slot 11
  // Whether Persist can make this group known to the backend: asked of every new group of a chain
  // before the first of them is persisted, so that a refusal leaves them all new.
  [[nodiscard]] virtual bool CanPersist();  // slot 12 (true)

  ConfigGroup* FindGroup(const KorString& name);
  ConfigGroup* FindGroup(const KorString& name, std::uint32_t index);
  ConfigParam* FindParam(const KorString& name);
  ConfigParam* FindParam(const KorString& name, std::uint32_t index);
  std::size_t GroupCount();
  ConfigGroup* GroupAt(std::size_t position);  // null (logged) past the end
  std::size_t ParamCount();
  ConfigParam* ParamAt(std::size_t position);  // null (logged) past the end

  // FindParam(name), then the parameter's operation. Where FindParam yields none (the root of a
  // storage holds no parameters), the reads give the default and the writes do nothing.
  [[nodiscard]] bool GetBool(const KorString& name, bool defaultValue);
  double GetDouble(const KorString& name, double defaultValue);
  std::uint32_t GetUInt(const KorString& name, std::uint32_t defaultValue);
  KorString GetString(const KorString& name, const KorString& defaultValue);
  KorString GetString(const KorString& name);
  void SetBool(const KorString& name, bool value);
  void SetDouble(const KorString& name, double value);
  void SetUInt(const KorString& name, std::uint32_t value);
  void SetString(const KorString& name, const KorString& value);

  ConfigGroup* Parent() const noexcept { return parent_; }
  const KorString& Name() const noexcept { return name_; }
  [[nodiscard]] bool IsNew() const noexcept { return isNew_; }

 private:
  friend class ConfigParam;
  // Children are found by name through a map once a list grows long; the first-created match
  // wins, as in a search of the list in order.
  template <class T>
  struct Children {
    std::vector<std::unique_ptr<T>> list;
    std::unordered_map<std::u16string_view, T*> index;
    void Add(T* child);
    T* Find(std::u16string_view name) const;
  };

  void EnsureGroupsLoaded();
  void EnsureParamsLoaded();
  // Makes a group that so far lived only in memory known to the backend, topmost ancestor first.
  // False, with every group as it was, when the backend refuses one of them (CanPersist).
  [[nodiscard]] bool Attach();

  ConfigGroup* parent_;
  KorString name_;
  bool isNew_ = false;
  bool groupsLoaded_ = false;
  bool paramsLoaded_ = false;
  Children<ConfigGroup> groups_;
  Children<ConfigParam> params_;
};

// The root of a tree: routes its slots to the storage that holds it and is shared by the
// storages holding it; the last one to let go destroys the tree. The tree's own state (changed,
// damaged) lives here so that it outlives whichever storage made it.
class VFUTILS_EXPORT ConfigRootGroup : public ConfigGroup {
 public:
  explicit ConfigRootGroup(ConfigStorage* storage);
  ConfigStorage* GetStorage() override;
  [[nodiscard]] bool ShouldLoadParams(const KorString& name) override;
  [[nodiscard]] bool ShouldLoadGroups(const KorString& name) override;
  ConfigParam* CreateParam(const KorString& name) override;
  ConfigGroup* CreateGroup(const KorString& name) override;
  ConfigParam* LoadParam(const KorString& name) override;
  ConfigGroup* LoadGroup(const KorString& name) override;
  void LoadAllParams() override;
  void LoadAllGroups() override;
  [[nodiscard]] bool Persist() override;

  std::uint32_t HolderCount() const noexcept { return static_cast<std::uint32_t>(holders_.size()); }
  [[nodiscard]] bool Changed() const noexcept { return changed_; }
  void SetChanged(bool changed) noexcept { changed_ = changed; }
  // The backend found data it could not read; what replaces it must not destroy it unseen.
  [[nodiscard]] bool Damaged() const noexcept { return damaged_; }
  void SetDamaged(bool damaged) noexcept {
    damaged_ = damaged;
    if (!damaged) damage_.clear();
  }
  // Why, as the backend found it (the first reason stays), and its kind (ReadError.h): the
  // backend's data is malformed, or its file could not be read at all.
  void MarkDamaged(std::string reason, ReadError kind = ReadError::kMalformed) {
    damaged_ = true;
    if (!damage_.empty()) return;
    damage_ = std::move(reason);
    damageKind_ = kind;
  }
  const std::string& Damage() const noexcept { return damage_; }
  ReadError DamageKind() const noexcept { return damaged_ ? damageKind_ : ReadError::kNone; }

  // What a backend keeps for the tree between loads (a parsed file whose groups are filled as
  // they are first needed). It belongs to the tree, which may outlive the storage that read it.
  struct BackendState {
    virtual ~BackendState() = default;
  };
  BackendState* Backend() const noexcept { return backend_.get(); }
  void SetBackend(std::unique_ptr<BackendState> state) noexcept { backend_ = std::move(state); }

 private:
  friend class ConfigStorage;
  void AddHolder(ConfigStorage* holder);
  // True when the last holder went and the tree must be destroyed.
  [[nodiscard]] bool RemoveHolder(ConfigStorage* holder);

  ConfigStorage* storage_;  // a live holder: the first one still holding the tree
  std::vector<ConfigStorage*> holders_;
  bool changed_ = false;
  bool damaged_ = false;
  std::string damage_;
  ReadError damageKind_ = ReadError::kNone;
  std::unique_ptr<BackendState> backend_;
};

class VFUTILS_EXPORT ConfigStorage {
 public:
  ConfigStorage();
  ConfigStorage(const ConfigStorage&) = delete;
  ConfigStorage& operator=(const ConfigStorage&) = delete;
  virtual ~ConfigStorage();                                                            // slot 0
  virtual void OnParamAdded(ConfigParam* param);                                       // slot 1
  virtual void OnParamChanged(ConfigParam* param);                                     // slot 2
  virtual void OnGroupAdded(ConfigGroup* group);                                       // slot 3
  [[nodiscard]] virtual bool ShouldLoadGroups(const KorString& name);                  // slot 4
  virtual ConfigGroup* CreateGroup(ConfigRootGroup* root, const KorString& name) = 0;  // slot 5
  virtual ConfigGroup* LoadGroup(ConfigRootGroup* root, const KorString& name) = 0;    // slot 6
  virtual void LoadAllGroups(ConfigRootGroup* root) = 0;                               // slot 7

  ConfigGroup* FindGroup(const KorString& name);
  ConfigGroup* GroupAt(std::size_t position);
  std::size_t GroupCount();
  std::uint32_t HolderCount() const noexcept { return root_->HolderCount(); }
  ConfigRootGroup* Root() const noexcept { return root_; }

 protected:
  // Shares the other storage's tree and lets go of its own.
  void TakeOver(ConfigStorage& other);
  // Lets go of the tree and starts a new empty one of its own.
  void ResetTree();

 private:
  void Release();
  ConfigRootGroup* root_;
};

}  // namespace kor
