/*
 * Keeps a tree of configuration groups and parameters over a ConfigStorage backend, loading lazily
 * and writing through to it. Each ConfigGroup owns its child groups and parameters in Children
 * lists, which gain a name index once they grow large. A lookup searches the loaded children, then
 * asks the backend to load that name, then creates the child as new. A ConfigParam loads its value
 * once, answers typed getters with a default on a type mismatch, and on a set attaches any new
 * ancestor groups, writes through the backend and notifies the storage. The root group forwards
 * backend work to its current ConfigStorage; several storages can share one root, and the last one
 * to release it deletes it.
 */
#include "vfutils/config/ConfigStorageHierarchy.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "korutils/Log.h"
#include "vfutils/config/LogSites.h"

namespace kor {
namespace {

namespace site = logsite::ConfigStorageHierarchy;

// Below this many children a search of the list beats hashing the name.
constexpr std::size_t kIndexFrom = 48;

// Appends the index in decimal, e.g. ("Item_", 3) gives "Item_3".
KorString Indexed(const KorString& name, std::uint32_t index) {
  return name + KorString(std::to_string(index));
}

}  // namespace

// ---- ConfigParam -------------------------------------------------------------------------------

ConfigParam::ConfigParam(ConfigGroup* owner, const KorString& name) : owner_(owner), name_(name) {
  // The owner's list takes ownership of the parameter. A parameter without an owner is never
  // listed, and TypedWrite ignores sets on it.
  if (owner_ != nullptr) owner_->params_.Add(this);
}

ConfigParam::~ConfigParam() = default;

bool ConfigParam::Reserved() {
  return false;
}

// Loads at most once. When the backend finds nothing, the type becomes the one requested: a first
// GetBool on a missing parameter leaves it typed kBool with no value, while GetType leaves it
// kNone.
void ConfigParam::Load(ConfigValueType wanted) {
  if (!needsLoad_) return;
  (void)LoadValue();  // hasValue_ says what it found
  needsLoad_ = false;
  if (!hasValue_) type_ = wanted;
}

ConfigValueType ConfigParam::GetType() {
  Load(ConfigValueType::kNone);
  return type_;
}

bool ConfigParam::GetBool(bool defaultValue) {
  Load(ConfigValueType::kBool);
  // A missing value or any type mismatch yields the default and no conversion is tried; e.g. a
  // stored UInt read through GetDouble gives the default.
  return hasValue_ && type_ == ConfigValueType::kBool ? bool_ : defaultValue;
}

double ConfigParam::GetDouble(double defaultValue) {
  Load(ConfigValueType::kDouble);
  return hasValue_ && type_ == ConfigValueType::kDouble ? double_ : defaultValue;
}

std::uint32_t ConfigParam::GetUInt(std::uint32_t defaultValue) {
  Load(ConfigValueType::kUInt);
  return hasValue_ && type_ == ConfigValueType::kUInt ? uint_ : defaultValue;
}

KorString ConfigParam::GetString(const KorString& defaultValue) {
  Load(ConfigValueType::kText);
  if (!hasValue_ || type_ != ConfigValueType::kText) return defaultValue;
  // A text value with no stored string reads as empty, not as the default.
  return text_ ? *text_ : KorString();
}

void ConfigParam::Store(ConfigValueType type) {
  // Only a text parameter keeps a string.
  if (type != ConfigValueType::kText) text_.reset();
  type_ = type;
  hasValue_ = true;
}

void ConfigParam::AssignText(const KorString& value) {
  text_ = value;
  Store(ConfigValueType::kText);
}

void ConfigParam::AssignUInt(std::uint32_t value) {
  uint_ = value;
  Store(ConfigValueType::kUInt);
}

void ConfigParam::AssignDouble(double value) {
  double_ = value;
  Store(ConfigValueType::kDouble);
}

void ConfigParam::AssignBool(bool value) {
  bool_ = value;
  Store(ConfigValueType::kBool);
}

bool ConfigParam::CanWrite(ConfigValueType, const KorString*) {
  return true;
}

template <class Write, class Equal, class Assign>
void ConfigParam::TypedWrite(ConfigValueType type, const KorString* text, Write write, Equal equal,
                             Assign assign) {
  if (owner_ == nullptr) return;
  // A backend that cannot hold the value, or a group above it, refuses it before anything changes.
  if (!CanWrite(type, text) || !owner_->Attach()) return;
  // type_ is saved because Load below may set it to the requested type when the parameter has no
  // value.
  const ConfigValueType before = type_;
  Load(type);
  const bool had = hasValue_;
  // Setting the value already held changes nothing, so there is no backend write and no
  // notification.
  if (had && type_ == type && equal()) return;
  // A backend that could not store the value leaves the parameter as it was, untyped if it was:
  // a refused value leaves no empty one of its type behind.
  if (!write()) {
    if (!had) type_ = before;
    return;
  }
  // The cached value changes only after the backend has accepted the write.
  assign();
  ConfigStorage* storage = owner_->GetStorage();
  if (storage == nullptr) return;
  // A parameter that had no value is reported as added, otherwise as changed. The storage is found
  // through the root, and nothing is reported when there is none.
  if (had) {
    storage->OnParamChanged(this);
  } else {
    storage->OnParamAdded(this);
  }
}

void ConfigParam::SetBool(bool value) {
  TypedWrite(
      ConfigValueType::kBool, nullptr, [&] { return WriteBool(value); },
      [&] { return bool_ == value; }, [&] { AssignBool(value); });
}

void ConfigParam::SetDouble(double value) {
  TypedWrite(
      ConfigValueType::kDouble, nullptr, [&] { return WriteDouble(value); },
      // NaN equals NaN here: setting it again is no change.
      [&] { return double_ == value || (std::isnan(double_) && std::isnan(value)); },
      [&] { AssignDouble(value); });
}

void ConfigParam::SetUInt(std::uint32_t value) {
  TypedWrite(
      ConfigValueType::kUInt, nullptr, [&] { return WriteUInt(value); },
      [&] { return uint_ == value; }, [&] { AssignUInt(value); });
}

void ConfigParam::SetString(const KorString& value) {
  TypedWrite(
      ConfigValueType::kText, &value, [&] { return WriteText(value); },
      [&] { return (text_ ? *text_ : KorString()).Compare(value.view()) == 0; },
      [&] { AssignText(value); });
}

// ---- ConfigGroup -------------------------------------------------------------------------------

template <class T>
void ConfigGroup::Children<T>::Add(T* child) {
  // The list owns the child. The index is built in one pass when the list reaches kIndexFrom
  // children and is kept up to date after that. Its keys are views of the children's own names,
  // and try_emplace keeps the first child of a duplicated name, which matches the linear search in
  // Find.
  list.emplace_back(child);
  if (!index.empty()) {
    index.try_emplace(child->Name().view(), child);
  } else if (list.size() >= kIndexFrom) {
    for (const auto& c : list)
      index.try_emplace(c->Name().view(), c.get());
  }
}

template <class T>
T* ConfigGroup::Children<T>::Find(std::u16string_view name) const {
  // A non-empty index shows the list has reached kIndexFrom; below that size the list is scanned
  // in insertion order.
  if (!index.empty()) {
    const auto found = index.find(name);
    return found == index.end() ? nullptr : found->second;
  }
  for (const auto& c : list) {
    if (c->Name().Compare(name) == 0) return c.get();
  }
  return nullptr;
}

ConfigGroup::ConfigGroup(ConfigGroup* parent, const KorString& name)
    : parent_(parent), name_(name) {
  // The parent's group list takes ownership of the new group.
  if (parent_ != nullptr) parent_->groups_.Add(this);
}

// Deep trees are taken apart without recursion, so no nesting depth can exhaust the stack.
ConfigGroup::~ConfigGroup() {
  if (groups_.list.empty()) return;
  std::vector<std::unique_ptr<ConfigGroup>> pending = std::move(groups_.list);
  groups_.index.clear();
  while (!pending.empty()) {
    std::unique_ptr<ConfigGroup> group = std::move(pending.back());
    pending.pop_back();
    // Each popped group has its children moved out before it is destroyed, so its own destructor
    // finds an empty list and returns at once. Its parameters are destroyed with it.
    if (group->groups_.list.empty()) continue;
    for (auto& child : group->groups_.list)
      pending.push_back(std::move(child));
    group->groups_.list.clear();
    group->groups_.index.clear();
  }
}

// The topmost ancestor is asked directly: a walk up, not a call per level, however deep the tree.
ConfigStorage* ConfigGroup::GetStorage() {
  ConfigGroup* top = this;
  while (top->parent_ != nullptr)
    top = top->parent_;
  // ConfigRootGroup overrides GetStorage, so for a root the answer comes from that override. A
  // parentless group whose type does not override it reaches the log below and gets null.
  if (top != this) return top->GetStorage();
  KOR_LOG(site::kGetStorageNoParent, "");
  return nullptr;
}

bool ConfigGroup::ShouldLoadParams(const KorString&) {
  return false;
}

bool ConfigGroup::ShouldLoadGroups(const KorString&) {
  return false;
}

void ConfigGroup::Reserved() {}

bool ConfigGroup::CanPersist() {
  return true;
}

void ConfigGroup::EnsureGroupsLoaded() {
  if (groupsLoaded_) return;
  // A group created in memory has nothing in the backend to load, so only the flag is set.
  if (!isNew_) LoadAllGroups();
  groupsLoaded_ = true;
}

void ConfigGroup::EnsureParamsLoaded() {
  if (paramsLoaded_) return;
  if (!isNew_) LoadAllParams();
  paramsLoaded_ = true;
}

ConfigGroup* ConfigGroup::FindGroup(const KorString& name) {
  // ShouldLoadGroups decides whether a lookup first loads every child. The default here says no;
  // the root asks its storage.
  if (ShouldLoadGroups(name)) EnsureGroupsLoaded();
  if (ConfigGroup* found = groups_.Find(name.view())) return found;
  // Lookup order is loaded children, then the backend for this one name, then a new group marked
  // isNew_. Attach persists such a group only when a parameter under it is written.
  if (!isNew_) {
    if (ConfigGroup* loaded = LoadGroup(name)) return loaded;
  }
  ConfigGroup* created = CreateGroup(name);
  if (created != nullptr) created->isNew_ = true;
  return created;
}

ConfigGroup* ConfigGroup::FindGroup(const KorString& name, std::uint32_t index) {
  return FindGroup(Indexed(name + u"_", index));
}

ConfigParam* ConfigGroup::FindParam(const KorString& name) {
  if (ShouldLoadParams(name)) EnsureParamsLoaded();
  if (ConfigParam* found = params_.Find(name.view())) return found;
  if (!isNew_) {
    if (ConfigParam* loaded = LoadParam(name)) return loaded;
  }
  // A created parameter is not marked new; TypedWrite reports its first successful write as an
  // addition.
  return CreateParam(name);
}

ConfigParam* ConfigGroup::FindParam(const KorString& name, std::uint32_t index) {
  return FindParam(Indexed(name + u"_", index));
}

std::size_t ConfigGroup::GroupCount() {
  EnsureGroupsLoaded();
  return groups_.list.size();
}

ConfigGroup* ConfigGroup::GroupAt(std::size_t position) {
  EnsureGroupsLoaded();
  // A position past the end is logged and yields null.
  if (position >= groups_.list.size()) {
    KOR_LOG(site::kGroupAtPastEnd, "%zu of %zu", position, groups_.list.size());
    return nullptr;
  }
  return groups_.list[position].get();
}

std::size_t ConfigGroup::ParamCount() {
  EnsureParamsLoaded();
  return params_.list.size();
}

ConfigParam* ConfigGroup::ParamAt(std::size_t position) {
  // Counts and positions cover all children, so everything is loaded first; positions follow
  // insertion order.
  EnsureParamsLoaded();
  if (position >= params_.list.size()) {
    KOR_LOG(site::kParamAtPastEnd, "%zu of %zu", position, params_.list.size());
    return nullptr;
  }
  return params_.list[position].get();
}

bool ConfigGroup::Attach() {
  // A group not marked new needs nothing, and the chain below stops at the first such ancestor.
  if (!isNew_) return true;
  // The new ancestors, collected upwards and attached downwards, without a call per level.
  std::vector<ConfigGroup*> chain;
  for (ConfigGroup* group = this; group != nullptr && group->isNew_; group = group->parent_)
    chain.push_back(group);
  // Every new group in the chain is asked before any is persisted, so a refusal leaves the whole
  // chain unpersisted and still marked new.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (!(*it)->CanPersist()) return false;
  }
  ConfigStorage* storage = GetStorage();
  // Groups are persisted top down, so each group's parent is already stored, and the storage hears
  // of them in that order.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    ConfigGroup* group = *it;
    (void)group->Persist();  // CanPersist answered for the whole chain above
    group->isNew_ = false;
    if (storage != nullptr) storage->OnGroupAdded(group);
  }
  return true;
}

namespace {

ConfigParam* Shortcut(ConfigGroup& group, const KorString& name) {
  ConfigParam* param = group.FindParam(name);
  // Null comes from a group that can neither load nor create the parameter, such as the root. The
  // getters then return the default and the setters do nothing.
  if (param == nullptr) KOR_LOG(site::kShortcutOnRoot, "%s", name.ToUtf8().c_str());
  return param;
}

}  // namespace

bool ConfigGroup::GetBool(const KorString& name, bool defaultValue) {
  ConfigParam* p = Shortcut(*this, name);
  return p != nullptr ? p->GetBool(defaultValue) : defaultValue;
}

double ConfigGroup::GetDouble(const KorString& name, double defaultValue) {
  ConfigParam* p = Shortcut(*this, name);
  return p != nullptr ? p->GetDouble(defaultValue) : defaultValue;
}

std::uint32_t ConfigGroup::GetUInt(const KorString& name, std::uint32_t defaultValue) {
  ConfigParam* p = Shortcut(*this, name);
  return p != nullptr ? p->GetUInt(defaultValue) : defaultValue;
}

KorString ConfigGroup::GetString(const KorString& name, const KorString& defaultValue) {
  ConfigParam* p = Shortcut(*this, name);
  return p != nullptr ? p->GetString(defaultValue) : defaultValue;
}

KorString ConfigGroup::GetString(const KorString& name) {
  return GetString(name, KorString());
}

void ConfigGroup::SetBool(const KorString& name, bool value) {
  if (ConfigParam* p = Shortcut(*this, name)) p->SetBool(value);
}

void ConfigGroup::SetDouble(const KorString& name, double value) {
  if (ConfigParam* p = Shortcut(*this, name)) p->SetDouble(value);
}

void ConfigGroup::SetUInt(const KorString& name, std::uint32_t value) {
  if (ConfigParam* p = Shortcut(*this, name)) p->SetUInt(value);
}

void ConfigGroup::SetString(const KorString& name, const KorString& value) {
  if (ConfigParam* p = Shortcut(*this, name)) p->SetString(value);
}

// ---- ConfigRootGroup ---------------------------------------------------------------------------

ConfigRootGroup::ConfigRootGroup(ConfigStorage* storage)
    : ConfigGroup(nullptr, KorString()), storage_(storage), holders_{storage} {}

// The current storage: the one that created the root, or, after RemoveHolder, the first remaining
// holder.
ConfigStorage* ConfigRootGroup::GetStorage() {
  return storage_;
}

bool ConfigRootGroup::ShouldLoadParams(const KorString&) {
  return false;
}

bool ConfigRootGroup::ShouldLoadGroups(const KorString& name) {
  // For the root, the storage decides about loading top-level groups, just as it handles
  // LoadGroup, CreateGroup and LoadAllGroups below.
  return storage_->ShouldLoadGroups(name);
}

ConfigParam* ConfigRootGroup::CreateParam(const KorString& name) {
  // Parameters cannot live on the root, so creating or loading one is logged and refused.
  KOR_LOG(site::kRootCreateParam, "%s", name.ToUtf8().c_str());
  return nullptr;
}

ConfigGroup* ConfigRootGroup::CreateGroup(const KorString& name) {
  return storage_->CreateGroup(this, name);
}

ConfigParam* ConfigRootGroup::LoadParam(const KorString& name) {
  KOR_LOG(site::kRootLoadParam, "%s", name.ToUtf8().c_str());
  return nullptr;
}

ConfigGroup* ConfigRootGroup::LoadGroup(const KorString& name) {
  return storage_->LoadGroup(this, name);
}

void ConfigRootGroup::LoadAllParams() {
  KOR_LOG(site::kRootLoadAllParams, "");
}

void ConfigRootGroup::LoadAllGroups() {
  storage_->LoadAllGroups(this);
}

bool ConfigRootGroup::Persist() {
  return true;
}

void ConfigRootGroup::AddHolder(ConfigStorage* holder) {
  holders_.push_back(holder);
}

// Returns true only when the last holder has left, which tells the caller to delete the root. If
// the current storage left, the first remaining holder becomes current.
bool ConfigRootGroup::RemoveHolder(ConfigStorage* holder) {
  const auto found = std::find(holders_.begin(), holders_.end(), holder);
  if (found != holders_.end()) holders_.erase(found);
  if (holders_.empty()) return true;
  if (storage_ == holder) storage_ = holders_.front();
  return false;
}

// ---- ConfigStorage -----------------------------------------------------------------------------

ConfigStorage::ConfigStorage() : root_(new ConfigRootGroup(this)) {}

ConfigStorage::~ConfigStorage() {
  Release();
}

void ConfigStorage::Release() {
  // root_ is cleared whether or not the root was deleted, since this storage no longer holds it.
  if (root_->RemoveHolder(this)) delete root_;
  root_ = nullptr;
}

void ConfigStorage::TakeOver(ConfigStorage& other) {
  // If both storages already share one root, nothing changes.
  if (other.root_ == root_) return;
  // This storage joins the other root before releasing its own, and its old root is deleted if
  // this storage was its last holder.
  other.root_->AddHolder(this);
  Release();
  root_ = other.root_;
}

void ConfigStorage::ResetTree() {
  Release();
  // Creates a fresh root with this storage as its only holder; other storages that shared the old
  // tree keep it.
  root_ = new ConfigRootGroup(this);
}

// By default these notifications do nothing.
void ConfigStorage::OnParamAdded(ConfigParam*) {}
void ConfigStorage::OnParamChanged(ConfigParam*) {}
void ConfigStorage::OnGroupAdded(ConfigGroup*) {}

bool ConfigStorage::ShouldLoadGroups(const KorString&) {
  return false;
}

ConfigGroup* ConfigStorage::FindGroup(const KorString& name) {
  // Top-level lookups go through the current root, which may be shared with other storages.
  return root_->FindGroup(name);
}

ConfigGroup* ConfigStorage::GroupAt(std::size_t position) {
  return root_->GroupAt(position);
}

std::size_t ConfigStorage::GroupCount() {
  return root_->GroupCount();
}

}  // namespace kor
