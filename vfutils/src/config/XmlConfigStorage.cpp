#include "vfutils/config/XmlConfigStorage.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "korutils/Files.h"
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
// Deeper groups are not read (the file then counts as damaged): no settings file nests this far,
// and the tree must stay within what its walkers can hold.
constexpr std::size_t kMaxGroupDepth = 256;

// ---- value forms

std::uint32_t ReadUInt(std::string_view text) {
  std::int64_t v = 0;
  if (text.empty() || !TextToNumber(text, v)) return 0;
  if (v < -2147483648LL || v > 4294967295LL) return 0;
  return static_cast<std::uint32_t>(v);
}

double ReadDouble(std::string_view text) {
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
    std::uint32_t hash = 2166136261u;  // FNV-1a
    for (const char c : utf8)
      hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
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
    if (!reader_.Open(path_)) return IsAbsent(path_);
    if (!reader_.Read() || reader_.Kind() != XmlReader::NodeKind::kElement ||
        reader_.NameUtf8() != kRootElement) {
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
      root->SetDamaged(true);
      KOR_LOG(site::kUnreadableFile, "%s", path_.ToUtf8().c_str());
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
      const auto r = std::to_chars(buffer, buffer + sizeof buffer, param.GetDouble(0.0),
                                   std::chars_format::fixed, 6);
      // Only magnitudes beyond 1e57 do not fit; they are written in the shortest form instead.
      value = r.ec == std::errc() ? std::string(buffer, r.ptr)
                                  : NumberToText(param.GetDouble(0.0)).ToUtf8();
      break;
    }
    case ConfigValueType::kBool:
      type = "bool";
      value.assign(1, param.GetBool(false) ? '1' : '0');
      break;
    case ConfigValueType::kNone:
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

bool XmlConfigGroup::ShouldLoadParams(const KorString&) {
  return true;
}
bool XmlConfigGroup::ShouldLoadGroups(const KorString&) {
  return true;
}
ConfigParam* XmlConfigGroup::CreateParam(const KorString& name) {
  return new XmlConfigParam(this, name);
}
ConfigGroup* XmlConfigGroup::CreateGroup(const KorString& name) {
  return new XmlConfigGroup(this, name);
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

// ---- the storage

XmlConfigStorage::XmlConfigStorage(const KorString& path) : path_(path) {}

XmlConfigStorage::XmlConfigStorage(const XmlConfigStorage& other)
    : ConfigStorage(), path_(other.path_) {}

XmlConfigStorage& XmlConfigStorage::operator=(const XmlConfigStorage& other) {
  if (this == &other) return *this;
  Flush();
  TakeOver(const_cast<XmlConfigStorage&>(other));
  path_ = other.path_;
  return *this;
}

XmlConfigStorage::~XmlConfigStorage() {
  Flush();
}

void XmlConfigStorage::OnParamAdded(ConfigParam*) {
  Root()->SetChanged(true);
}
void XmlConfigStorage::OnParamChanged(ConfigParam*) {
  Root()->SetChanged(true);
}
void XmlConfigStorage::OnGroupAdded(ConfigGroup*) {
  Root()->SetChanged(true);
}
bool XmlConfigStorage::ShouldLoadGroups(const KorString&) {
  return true;
}
ConfigGroup* XmlConfigStorage::CreateGroup(ConfigRootGroup* root, const KorString& name) {
  return new XmlConfigGroup(root, name);
}
ConfigGroup* XmlConfigStorage::LoadGroup(ConfigRootGroup*, const KorString&) {
  return nullptr;
}

void XmlConfigStorage::LoadAllGroups(ConfigRootGroup* root) {
  if (path_.empty()) return;
  auto file = std::make_unique<LazyFile>(path_);
  if (!file->Open(root)) {
    root->SetDamaged(true);
    KOR_LOG(site::kUnreadableFile, "%s", path_.ToUtf8().c_str());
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

bool XmlConfigStorage::Flush() {
  ConfigRootGroup* root = Root();
  if (!root->Changed() || HolderCount() != 1) return true;
  if (path_.empty()) {
    KOR_LOG(site::kSaveFailed, "no settings file");
    return false;
  }
  // Writing reads every group not read so far, so the file keeps what was never looked at, and
  // damage found on the way is known before the file is replaced.
  const std::string bytes = Serialize();
  // What was there could not be read: keep it beside the file before the tree replaces it.
  if (root->Damaged() && FileExists(path_)) {
    const KorString copy = path_ + u".unreadable";
    if (!CopyFile(path_, copy, false)) {
      KOR_LOG(site::kKeepCopyFailed, "%s", copy.ToUtf8().c_str());
      return false;
    }
  }
  root->SetDamaged(false);
  if (!WriteWholeFile(path_, bytes)) {
    KOR_LOG(site::kSaveFailed, "%s", path_.ToUtf8().c_str());
    return false;
  }
  root->SetChanged(false);
  return true;
}

XmlConfigStorage GetStakeoutSettingsStorage() {
  return XmlConfigStorage(StakeoutSettingsFile());
}

}  // namespace kor
