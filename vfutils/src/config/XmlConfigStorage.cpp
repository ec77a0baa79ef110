#include "vfutils/config/XmlConfigStorage.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "korutils/FileLock.h"
#include "korutils/Files.h"
#include "korutils/Fnv1a.h"
#include "korutils/Log.h"
#include "korutils/Numbers.h"
#include "korutils/Xml.h"
#include "vfutils/config/LogSites.h"
#include "vfutils/folders/AppFolders.h"

namespace kor {
namespace {

namespace site = logsite::XmlConfigStorage;

constexpr std::string_view kRootElement = "kor_config";
constexpr std::string_view kGroup = "group";
constexpr std::string_view kValue = "value";
// Deeper groups are neither read (the file then counts as damaged) nor written: no settings file
// nests this far, and the tree must stay within what its walkers can hold. Written indentation
// grows with the square of the depth, which this bounds too.
constexpr std::size_t kMaxGroupDepth = XmlConfigStorage::kMaxDepth;

// ---- value forms

std::uint32_t ReadUInt(std::string_view text) {
  std::int64_t v = 0;
  if (text.empty() || !TextToNumber(text, v)) return 0;
  if (v < -2147483648LL || v > 4294967295LL) return 0;
  return static_cast<std::uint32_t>(v);
}

// Not-a-number and the infinities read back as the writer writes them ("-nan" is what an earlier
// writer left for a NaN with its sign bit set).
double ReadDouble(std::string_view text) {
  if (text == "nan" || text == "-nan") return std::numeric_limits<double>::quiet_NaN();
  if (text == "inf") return std::numeric_limits<double>::infinity();
  if (text == "-inf") return -std::numeric_limits<double>::infinity();
  double v = 0.0;
  if (text.empty() || !TextToNumber(text, v)) return 0.0;
  return v;
}

bool ReadBool(std::string_view text) {
  std::int64_t v = 0;
  if (text.empty() || !TextToNumber(text, v)) return false;
  return v != 0;
}

// The names of a file repeat ("Enabled", "Tolerance" in group after group): each is converted
// once and its text shared by every group and value of that name. An open-addressed table with
// a short inline hash: finding a name costs less than converting it.
class NameTable {
 public:
  NameTable() : slots_(kSlots) {}

  // The text stays valid until the next call.
  const KorString& Get(std::string_view utf8) {
    const std::uint32_t hash = kor::Fnv1a32(utf8);
    for (std::size_t i = hash & (kSlots - 1), probes = 0; probes < kMaxProbes;
         i = (i + 1) & (kSlots - 1), ++probes) {
      Slot& slot = slots_[i];
      if (slot.utf8.data() == nullptr) {
        // A file of ever new names fills the table; the rest are converted each time.
        if (used_ == kSlots / 2) break;
        ++used_;
        slot = {hash, utf8, KorString(utf8)};
        return slot.text;
      }
      if (slot.hash == hash && slot.utf8 == utf8) return slot.text;
    }
    return last_ = KorString(utf8);
  }

 private:
  static constexpr std::size_t kSlots = 1024;
  static constexpr std::size_t kMaxProbes = 8;
  struct Slot {
    std::uint32_t hash = 0;
    std::string_view utf8;  // into the reader's document, which outlives the table
    KorString text;
  };
  std::vector<Slot> slots_;
  std::size_t used_ = 0;
  KorString last_;
};

// The value element at the reader, if its type is one of the four.
void AddValue(XmlReader& reader, ConfigGroup* group, const KorString& name, std::string_view type,
              std::string& scratch) {
  const std::string_view text = reader.ElementTextUtf8(scratch);
  if (type == "str") {
    (new XmlConfigParam(group, name))->AssignText(KorString(text));
  } else if (type == "int") {
    (new XmlConfigParam(group, name))->AssignUInt(ReadUInt(text));
  } else if (type == "dbl") {
    (new XmlConfigParam(group, name))->AssignDouble(ReadDouble(text));
  } else if (type == "bool") {
    (new XmlConfigParam(group, name))->AssignBool(ReadBool(text));
  }
}

// The parsed file of a tree whose groups are read as they are first needed: the first lookup
// reads the file and makes the top-level groups only; a group's values and groups are made when
// the framework first loads either, from the place in the document kept for that group. When no
// group is left unread the document goes.
class LazyFile final : public ConfigRootGroup::BackendState {
 public:
  explicit LazyFile(const KorString& path) : path_(path) {}

  // Opens the file and makes the top-level groups under `root`. False when a file is there but
  // is not a settings file.
  bool Open(ConfigRootGroup* root) {
    if (Status opened = reader_.OpenDecoded(path_); !opened) {
      if (opened.reason() == ReadError::kAbsent) return true;
      error_ = reader_.ErrorAt();
      kind_ = opened.reason();
      return false;
    }
    if (!reader_.Read() || reader_.Kind() != XmlReader::NodeKind::kElement ||
        reader_.NameUtf8() != kRootElement) {
      error_ = "the root element is not kor_config";
      return false;
    }
    Fill(root, reader_.Here());
    // Groups nested too deep to be read can only be in a document this deep: such a file is read
    // whole now, so that it is known to be damaged from the start.
    if (reader_.DeepestElement() > static_cast<int>(kMaxGroupDepth)) {
      while (!pending_.empty()) {
        const auto next = pending_.begin();
        const auto [group, mark] = *next;
        pending_.erase(next);
        Fill(group, mark);
      }
    }
    return !std::exchange(damaged_, false);
  }

  bool HasPending() const noexcept { return !pending_.empty(); }
  bool IsPending(ConfigGroup* group) const { return pending_.contains(group); }
  const std::string& Error() const noexcept { return error_; }
  ReadError Kind() const noexcept { return kind_; }

  // Makes the values and groups `group` holds in the file, once, whichever kind the framework
  // asks for first: nothing is made in a group before its list of that kind was loaded, so both
  // lists still begin with what the file holds, in the file's order.
  void Load(ConfigRootGroup* root, ConfigGroup* group) {
    const auto found = pending_.find(group);
    if (found == pending_.end()) return;
    const XmlReader::Mark mark = found->second;
    pending_.erase(found);
    Fill(group, mark);
    if (std::exchange(damaged_, false)) {
      root->MarkDamaged(error_);
      KOR_LOG(site::kUnreadableFile, "%s: %s", path_.ToUtf8().c_str(), error_.c_str());
    }
  }

 private:
  // Walks the children of the element at `mark`, which is `group`; its depth is the group's (the
  // root 0, which holds no values).
  void Fill(ConfigGroup* group, const XmlReader::Mark& mark) {
    if (!reader_.Seek(mark)) return;
    const auto depth = static_cast<std::size_t>(mark.depth);
    while (reader_.Read()) {
      const auto nodeKind = reader_.Kind();
      // Every child element is skipped whole, so the only end seen is the group's own.
      if (nodeKind == XmlReader::NodeKind::kEndElement) break;
      if (nodeKind != XmlReader::NodeKind::kElement) continue;
      const std::string_view element = reader_.NameUtf8();
      if (element == kValue && depth > 0) {
        const auto name = reader_.AttributeUtf8("name");
        const auto type = reader_.AttributeUtf8("type");
        if (name && !name->empty() && type && !type->empty()) {
          AddValue(reader_, group, names_.Get(*name), *type, scratch_);
        }
      } else if (element == kGroup) {
        const auto name = reader_.AttributeUtf8("name");
        if (name && !name->empty()) {
          if (depth >= kMaxGroupDepth) {
            damaged_ = true;
            error_ = "groups nested deeper than " + std::to_string(kMaxGroupDepth);
          } else {
            pending_.emplace(new XmlConfigGroup(group, names_.Get(*name)), reader_.Here());
          }
        }
      }
      reader_.SkipChildren();
    }
  }

  // Declared first: the names below point into the reader's document.
  XmlReader reader_;
  KorString path_;
  NameTable names_;
  std::string scratch_;
  std::unordered_map<ConfigGroup*, XmlReader::Mark> pending_;
  bool damaged_ = false;
  std::string error_;
  ReadError kind_ = ReadError::kMalformed;
};

// The root of the tree above `group`, if it is one.
ConfigRootGroup* RootOf(ConfigGroup* group) {
  while (group->Parent() != nullptr)
    group = group->Parent();
  return dynamic_cast<ConfigRootGroup*>(group);
}

void LoadPending(ConfigGroup* group) {
  ConfigRootGroup* root = RootOf(group);
  if (root == nullptr) return;
  auto* file = dynamic_cast<LazyFile*>(root->Backend());
  if (file == nullptr) return;
  file->Load(root, group);
  if (!file->HasPending()) root->SetBackend(nullptr);
}

// ---- writing

// Plain printable ASCII needs no escaping, which is what nearly every name and value is.
bool IsPlain(std::u16string_view text) {
  for (const char16_t c : text) {
    if (c < 0x20 || c > 0x7E || c == '&' || c == '<' || c == '>' || c == '"' || c == '\'') {
      return false;
    }
  }
  return !text.empty() && text.front() != ' ' && text.back() != ' ';
}

void AppendEscaped(std::string& out, const KorString& text) {
  if (IsPlain(text.view())) {
    for (const char16_t c : text.view())
      out += static_cast<char>(c);
    return;
  }
  const std::string escaped = XmlEscape(text.ToUtf8());
  // Text that is only white space would be dropped by a reader as layout: spaces then go as
  // references (the escaping above already turns tab, LF and CR into references).
  if (!text.empty() && text.view().find_first_not_of(u" \t\n\r") == std::u16string_view::npos) {
    for (const char c : escaped) {
      if (c == ' ') {
        out += "&#32;";
      } else {
        out += c;
      }
    }
    return;
  }
  out += escaped;
}

void Indent(std::string& out, std::size_t depth) {
  out.append(depth * 2, ' ');
}

void AppendValue(std::string& out, ConfigParam& param, std::size_t depth) {
  const char* type = nullptr;
  std::string value;
  char buffer[64];
  switch (param.GetType()) {
    case ConfigValueType::kText:
      type = "str";
      break;
    case ConfigValueType::kUInt: {
      type = "int";
      const auto signedValue = static_cast<std::int32_t>(param.GetUInt(0));
      value.assign(buffer, std::to_chars(buffer, buffer + sizeof buffer, signedValue).ptr);
      break;
    }
    case ConfigValueType::kDouble: {
      type = "dbl";
      const double d = param.GetDouble(0.0);
      if (std::isnan(d)) {
        value = "nan";  // whatever its sign bit
        break;
      }
      const auto r = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::fixed, 6);
      // Only magnitudes beyond 1e57 do not fit; they are written in the shortest form instead.
      value = r.ec == std::errc() ? std::string(buffer, r.ptr) : NumberToText(d).ToUtf8();
      break;
    }
    case ConfigValueType::kBool:
      type = "bool";
      value.assign(1, param.GetBool(false) ? '1' : '0');
      break;
    case ConfigValueType::kNone:
      return;
  }
  // A parameter a lookup made with a name the file cannot hold got its type from a read: no value
  // was ever set in it.
  if (const auto* xml = dynamic_cast<const XmlConfigParam*>(&param);
      xml != nullptr && xml->MadeHere() && !XmlCanHold(param.Name().view())) {
    return;
  }
  Indent(out, depth);
  out += "<value name=\"";
  AppendEscaped(out, param.Name());
  out += "\" type=\"";
  out += type;
  out += "\">";
  if (param.GetType() == ConfigValueType::kText) {
    AppendEscaped(out, param.GetString());
  } else {
    out += value;
  }
  out += "</value>\r\n";
}

// A lookup can make a group deeper than a file holds or with a name a file cannot hold, but no
// value can be set in it (CanPersist refuses it): it holds nothing and is left out. (Only a file
// read with character references can give such a name to a group it holds; that is written on.)
bool Writable(ConfigGroup& group, std::size_t depth) {
  if (depth > kMaxGroupDepth) return false;
  const auto* xml = dynamic_cast<const XmlConfigGroup*>(&group);
  return xml == nullptr || !xml->MadeHere() || XmlCanHold(group.Name().view());
}

// Walks the groups without recursion; each group writes its values, then its groups.
void AppendGroups(std::string& out, ConfigGroup& root) {
  struct Frame {
    ConfigGroup* group;
    std::size_t next;
  };
  std::vector<Frame> stack{{&root, 0}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    ConfigGroup* group = top.group;
    const std::size_t depth = stack.size();
    if (top.next < group->GroupCount()) {
      ConfigGroup* child = group->GroupAt(top.next++);
      if (!Writable(*child, depth)) continue;
      Indent(out, depth);
      out += "<group name=\"";
      AppendEscaped(out, child->Name());
      out += "\">\r\n";
      const std::size_t params = child->ParamCount();
      for (std::size_t i = 0; i < params; ++i)
        AppendValue(out, *child->ParamAt(i), depth + 1);
      stack.push_back({child, 0});
      continue;
    }
    stack.pop_back();
    if (!stack.empty()) {
      Indent(out, depth - 1);
      out += "</group>\r\n";
    }
  }
}

// ---- saving into the file as it is now

// Reads every group of a tree, without recursion.
void ReadWhole(ConfigRootGroup& root) {
  std::vector<ConfigGroup*> todo;
  for (std::size_t i = 0; i < root.GroupCount(); ++i)
    todo.push_back(root.GroupAt(i));
  while (!todo.empty()) {
    ConfigGroup* group = todo.back();
    todo.pop_back();
    (void)group->ParamCount();
    for (std::size_t i = 0; i < group->GroupCount(); ++i)
      todo.push_back(group->GroupAt(i));
  }
}

// The children of one group of the file's tree by name, in order, indexed when first needed: a
// file may hold several groups or values of one name, matched by their place among those.
template <class T>
class ByName {
 public:
  // The `occurrence`-th child named `name`; made at the end when the file has fewer.
  template <class Count, class At, class Make>
  T* Find(std::u16string_view name, std::uint32_t occurrence, Count count, At at, Make make) {
    if (!indexed_) {
      indexed_ = true;
      const std::size_t n = count();
      for (std::size_t i = 0; i < n; ++i) {
        T* child = at(i);
        index_[child->Name().view()].push_back(child);
      }
    }
    std::vector<T*>& same = index_[name];
    if (occurrence < same.size()) return same[occurrence];
    T* made = make();
    same.push_back(made);
    return made;
  }

 private:
  bool indexed_ = false;
  std::unordered_map<std::u16string_view, std::vector<T*>> index_;
};

void CopyValue(XmlConfigParam& from, XmlConfigParam& to) {
  switch (from.GetType()) {
    case ConfigValueType::kText:
      to.AssignText(from.GetString());
      break;
    case ConfigValueType::kUInt:
      to.AssignUInt(from.GetUInt(0));
      break;
    case ConfigValueType::kDouble:
      to.AssignDouble(from.GetDouble(0.0));
      break;
    case ConfigValueType::kBool:
      to.AssignBool(from.GetBool(false));
      break;
    case ConfigValueType::kNone:
      break;
  }
}

// A parameter that only a typed read gave a type is written with the zero value of that type, as
// the tree it came from would write it.
void GiveType(XmlConfigParam& from, XmlConfigParam& to) {
  switch (from.GetType()) {
    case ConfigValueType::kText:
      (void)to.GetString();
      break;
    case ConfigValueType::kUInt:
      (void)to.GetUInt(0);
      break;
    case ConfigValueType::kDouble:
      (void)to.GetDouble(0.0);
      break;
    case ConfigValueType::kBool:
      (void)to.GetBool(false);
      break;
    case ConfigValueType::kNone:
      break;
  }
}

// Applies to `file` (the file's tree as it is now) what `ours` did since it was read: the values
// it set, and the groups and typed values it made. The rest of `file` stays as the file has it.
// Groups of `ours` never filled from its file hold nothing of this tree and are passed over. What
// was applied is collected, to be marked saved once the file is written.
void ApplyChanges(ConfigRootGroup& ours, ConfigRootGroup& file,
                  std::vector<XmlConfigParam*>& params, std::vector<XmlConfigGroup*>& groups) {
  const auto* lazy = dynamic_cast<const LazyFile*>(ours.Backend());
  struct Frame {
    Frame(ConfigGroup* o, ConfigGroup* f, std::u16string_view n, std::uint32_t k)
        : ours(o), file(f), name(n), occurrence(k) {}
    ConfigGroup* ours;
    ConfigGroup* file;  // found or made in the file's tree only when something goes there
    std::u16string_view name;
    std::uint32_t occurrence;  // among the groups of that name in the parent
    std::size_t next = 0;
    std::unordered_map<std::u16string_view, std::uint32_t> seen;
    ByName<ConfigGroup> fileGroups;
  };
  std::vector<Frame> stack;
  stack.emplace_back(&ours, &file, std::u16string_view(), 0);
  // The file's group for the group on top of the stack, and those above it.
  const auto fileGroup = [&stack]() {
    std::size_t i = stack.size();
    while (stack[i - 1].file == nullptr)
      --i;
    for (; i < stack.size(); ++i) {
      Frame& parent = stack[i - 1];
      const Frame& frame = stack[i];
      ConfigGroup* into = parent.file;
      stack[i].file = parent.fileGroups.Find(
          frame.name, frame.occurrence, [into] { return into->GroupCount(); },
          [into](std::size_t at) { return into->GroupAt(at); },
          [into, &frame] { return into->CreateGroup(KorString(frame.name)); });
    }
    return stack.back().file;
  };
  const auto applyParams = [&](ConfigGroup& group) {
    std::unordered_map<std::u16string_view, std::uint32_t> seen;
    ByName<ConfigParam> fileParams;
    const std::size_t count = group.ParamCount();
    for (std::size_t i = 0; i < count; ++i) {
      auto* param = dynamic_cast<XmlConfigParam*>(group.ParamAt(i));
      if (param == nullptr) continue;
      const std::u16string_view name = param->Name().view();
      const std::uint32_t occurrence = seen[name]++;
      const bool set = param->SetHere();
      const bool typed =
          param->MadeHere() && param->GetType() != ConfigValueType::kNone && XmlCanHold(name);
      if (!set && !typed) continue;
      ConfigGroup* into = fileGroup();
      auto* target = dynamic_cast<XmlConfigParam*>(fileParams.Find(
          name, occurrence, [into] { return into->ParamCount(); },
          [into](std::size_t at) { return into->ParamAt(at); },
          [into, name] { return into->CreateParam(KorString(name)); }));
      if (target == nullptr) continue;
      if (set) {
        CopyValue(*param, *target);
      } else if (!target->HasValue()) {
        GiveType(*param, *target);
      }
      params.push_back(param);
    }
  };
  while (!stack.empty()) {
    Frame& top = stack.back();
    ConfigGroup* group = top.ours;
    if (top.next >= group->GroupCount()) {
      stack.pop_back();
      continue;
    }
    ConfigGroup* child = group->GroupAt(top.next++);
    const std::uint32_t occurrence = top.seen[child->Name().view()]++;
    if (!Writable(*child, stack.size()) || (lazy != nullptr && lazy->IsPending(child))) continue;
    stack.emplace_back(child, nullptr, child->Name().view(), occurrence);
    if (auto* xml = dynamic_cast<XmlConfigGroup*>(child); xml != nullptr && xml->MadeHere()) {
      fileGroup();
      groups.push_back(xml);
    }
    applyParams(*child);
  }
}

}  // namespace

// ---- parameters and groups

namespace {

// A per-thread list of freed blocks of one size: reading a file makes as many parameters as the
// last tree freed, and malloc, having merged those small blocks meanwhile, would split them
// again one by one. A block freed on another thread joins that thread's list. At most kKept
// blocks wait on a list; beyond that they go back to the heap.
template <std::size_t Size>
class Recycler {
 public:
  static void* Take() {
    if (list_.head == nullptr) return ::operator new(Size);
    Block* block = list_.head;
    list_.head = block->next;
    --list_.count;
    return block;
  }
  static void Give(void* memory) noexcept {
    if (list_.closed || list_.count == kKept) {
      ::operator delete(memory);
      return;
    }
    if (list_.head == nullptr) EmptyAtThreadEnd();
    list_.head = new (memory) Block{list_.head};
    ++list_.count;
  }

 private:
  static constexpr std::size_t kKept = 1 << 15;
  struct Block {
    Block* next;
  };
  static_assert(Size >= sizeof(Block));
  // Trivially destructible: still usable by trees destroyed after the thread's end began (the
  // main thread's statics); blocks given back then go straight to the heap.
  struct List {
    Block* head = nullptr;
    std::size_t count = 0;
    bool closed = false;
  };
  static void EmptyAtThreadEnd() {
    struct Closer {
      ~Closer() {
        list_.closed = true;
        while (list_.head != nullptr)
          ::operator delete(std::exchange(list_.head, list_.head->next));
        list_.count = 0;
      }
    };
    thread_local Closer closer;
    (void)closer;
  }
  static inline thread_local List list_;
};

using ParamRecycler = Recycler<sizeof(XmlConfigParam)>;
using GroupRecycler = Recycler<sizeof(XmlConfigGroup)>;

}  // namespace

// A class derived from these has a size of its own and is left to the heap.
void* XmlConfigParam::operator new(std::size_t size) {
  return size == sizeof(XmlConfigParam) ? ParamRecycler::Take() : ::operator new(size);
}
void XmlConfigParam::operator delete(void* block, std::size_t size) noexcept {
  if (size == sizeof(XmlConfigParam)) {
    ParamRecycler::Give(block);
  } else {
    ::operator delete(block);
  }
}
void* XmlConfigGroup::operator new(std::size_t size) {
  return size == sizeof(XmlConfigGroup) ? GroupRecycler::Take() : ::operator new(size);
}
void XmlConfigGroup::operator delete(void* block, std::size_t size) noexcept {
  if (size == sizeof(XmlConfigGroup)) {
    GroupRecycler::Give(block);
  } else {
    ::operator delete(block);
  }
}

namespace {

// A value is refused rather than written as something else: it must read back as it was set.
bool Holdable(const XmlConfigParam& param, const KorString* text) {
  if (!XmlCanHold(param.Name().view())) {
    KOR_LOG(site::kRefusedValue, "a value name with a character XML cannot hold");
    return false;
  }
  if (text != nullptr && !XmlCanHold(text->view())) {
    KOR_LOG(site::kRefusedValue, "a text with a character XML cannot hold");
    return false;
  }
  return true;
}

}  // namespace

bool XmlConfigParam::Reserved() {
  return true;
}
bool XmlConfigParam::LoadValue() {
  return true;
}
bool XmlConfigParam::WriteBool(bool) {
  return true;
}
bool XmlConfigParam::WriteDouble(double) {
  return true;
}
bool XmlConfigParam::WriteUInt(std::uint32_t) {
  return true;
}
bool XmlConfigParam::WriteText(const KorString&) {
  return true;
}
bool XmlConfigParam::CanWrite(ConfigValueType, const KorString* text) {
  return Holdable(*this, text);
}

bool XmlConfigGroup::ShouldLoadParams(const KorString&) {
  return true;
}
bool XmlConfigGroup::ShouldLoadGroups(const KorString&) {
  return true;
}
ConfigParam* XmlConfigGroup::CreateParam(const KorString& name) {
  auto* param = new XmlConfigParam(this, name);
  param->MarkMadeHere(true);
  return param;
}
ConfigGroup* XmlConfigGroup::CreateGroup(const KorString& name) {
  auto* group = new XmlConfigGroup(this, name);
  group->MarkMadeHere(true);
  return group;
}
ConfigParam* XmlConfigGroup::LoadParam(const KorString&) {
  return nullptr;
}
ConfigGroup* XmlConfigGroup::LoadGroup(const KorString&) {
  return nullptr;
}
void XmlConfigGroup::LoadAllParams() {
  LoadPending(this);
}
void XmlConfigGroup::LoadAllGroups() {
  LoadPending(this);
}
bool XmlConfigGroup::Persist() {
  return true;
}
bool XmlConfigGroup::CanPersist() {
  if (!XmlCanHold(Name().view())) {
    KOR_LOG(site::kRefusedGroup, "a group name with a character XML cannot hold");
    return false;
  }
  std::size_t depth = 1;
  for (const ConfigGroup* g = Parent(); g != nullptr && g->Parent() != nullptr; g = g->Parent()) {
    if (++depth > kMaxGroupDepth) {
      KOR_LOG(site::kRefusedGroup, "groups nested deeper than %zu", kMaxGroupDepth);
      return false;
    }
  }
  return true;
}

// ---- the storage

XmlConfigStorage::XmlConfigStorage(const KorString& path) : path_(path) {}

XmlConfigStorage::XmlConfigStorage(const XmlConfigStorage& other)
    : ConfigStorage(), path_(other.path_) {}

XmlConfigStorage& XmlConfigStorage::operator=(const XmlConfigStorage& other) {
  if (this == &other) return *this;
  (void)Flush();  // a failed save is logged; nothing more to do with it here
  TakeOver(const_cast<XmlConfigStorage&>(other));
  path_ = other.path_;
  return *this;
}

XmlConfigStorage::~XmlConfigStorage() {
  (void)Flush();  // a failed save is logged; nothing more to do with it here
}

void XmlConfigStorage::OnParamAdded(ConfigParam* param) {
  if (auto* xml = dynamic_cast<XmlConfigParam*>(param)) xml->MarkSetHere(true);
  Root()->SetChanged(true);
}
void XmlConfigStorage::OnParamChanged(ConfigParam* param) {
  if (auto* xml = dynamic_cast<XmlConfigParam*>(param)) xml->MarkSetHere(true);
  Root()->SetChanged(true);
}
void XmlConfigStorage::OnGroupAdded(ConfigGroup*) {
  Root()->SetChanged(true);
}
bool XmlConfigStorage::ShouldLoadGroups(const KorString&) {
  return true;
}
ConfigGroup* XmlConfigStorage::CreateGroup(ConfigRootGroup* root, const KorString& name) {
  auto* group = new XmlConfigGroup(root, name);
  group->MarkMadeHere(true);
  return group;
}
ConfigGroup* XmlConfigStorage::LoadGroup(ConfigRootGroup*, const KorString&) {
  return nullptr;
}

void XmlConfigStorage::LoadAllGroups(ConfigRootGroup* root) {
  if (path_.empty()) return;
  auto file = std::make_unique<LazyFile>(path_);
  if (!file->Open(root)) {
    root->MarkDamaged(file->Error(), file->Kind());
    KOR_LOG(site::kUnreadableFile, "%s: %s", path_.ToUtf8().c_str(), file->Error().c_str());
  }
  if (file->HasPending()) root->SetBackend(std::move(file));
}

std::string XmlConfigStorage::Serialize() const {
  std::string out;
  out += "<?xml version=\"1.0\"?>\r\n<kor_config>\r\n";
  AppendGroups(out, *Root());
  out += "</kor_config>\r\n";
  return out;
}

bool XmlConfigStorage::Flush(std::chrono::milliseconds lockWait) {
  ConfigRootGroup* root = Root();
  if (!root->Changed() || HolderCount() != 1) return true;
  saveError_.clear();
  if (path_.empty()) {
    saveError_ = "no settings file";
    KOR_LOG(site::kSaveFailed, "no settings file");
    return false;
  }
  const auto lock = FileLock::Acquire(path_, lockWait);
  if (!lock) {
    saveError_ = lock.error();
    KOR_LOG(site::kLockFailed, "%s: %s", path_.ToUtf8().c_str(), saveError_.c_str());
    return false;
  }
  // The file as the other programs left it, read whole: what they saved since this tree was read
  // stays, and damage anywhere in it is known before it is replaced.
  XmlConfigStorage current(path_);
  ReadWhole(*current.Root());
  std::string bytes;
  std::vector<XmlConfigParam*> params;
  std::vector<XmlConfigGroup*> groups;
  const bool damaged = current.Root()->Damaged();
  if (damaged) {
    // Nothing of it can be merged into: this tree is written as it stands, the file kept aside.
    bytes = Serialize();
    const KorString copy = path_ + u".unreadable";
    if (FileExists(path_) && !CopyFile(path_, copy, false)) {
      saveError_ = "cannot keep the unreadable file as " + copy.ToUtf8();
      KOR_LOG(site::kKeepCopyFailed, "%s", copy.ToUtf8().c_str());
      return false;
    }
  } else {
    ApplyChanges(*root, *current.Root(), params, groups);
    bytes = current.Serialize();
  }
  if (!WriteWholeFile(path_, bytes)) {
    saveError_ = "cannot write " + path_.ToUtf8();
    KOR_LOG(site::kSaveFailed, "%s", path_.ToUtf8().c_str());
    return false;
  }
  for (XmlConfigParam* param : params) {
    param->MarkSetHere(false);
    param->MarkMadeHere(false);
  }
  for (XmlConfigGroup* group : groups)
    group->MarkMadeHere(false);
  root->SetDamaged(false);
  root->SetChanged(false);
  return true;
}

XmlConfigStorage GetStakeoutSettingsStorage() {
  return XmlConfigStorage(StakeoutSettingsFile());
}

}  // namespace kor
