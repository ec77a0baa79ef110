// vfutil config: the XML settings tree of a file (by default the stakeout settings file).

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Command.h"
#include "Json.h"
#include "korutils/Numbers.h"
#include "korutils/Xml.h"
#include "vfutils/config/XmlConfigStorage.h"
#include "vfutils/folders/AppFolders.h"

namespace vfutil {
namespace {

// One instance serves every config subcommand: the adder makes it once and each action captures
// the shared pointer, so each subcommand fills only the fields it declares and the rest keep these
// defaults (json is set only by list, defaultValue only by get).
struct ConfigOptions {
  std::string file;
  std::string path;
  std::string type;
  std::string value;
  std::optional<std::string> defaultValue;
  bool json = false;
};

// Prints the tree's notices as they come.
class NoticingStorage : public kor::XmlConfigStorage {
 public:
  using XmlConfigStorage::XmlConfigStorage;
  // Each handler runs the base storage's handler first and then prints one line naming the item by
  // its slash path, such as "added GROUP/NAME"; set uses this class so that each change it makes
  // to the tree is reported.
  void OnParamAdded(kor::ConfigParam* param) override {
    XmlConfigStorage::OnParamAdded(param);
    Print("added {}", PathOf(*param));
  }
  void OnParamChanged(kor::ConfigParam* param) override {
    XmlConfigStorage::OnParamChanged(param);
    Print("changed {}", PathOf(*param));
  }
  void OnGroupAdded(kor::ConfigGroup* group) override {
    XmlConfigStorage::OnGroupAdded(group);
    Print("group {}", PathOf(*group));
  }

  // Walks up from the group and puts each ancestor's name in front, stopping before the group that
  // has no parent, so the root's name never appears: a group C under B under A under the root
  // gives "A/B/C".
  static std::string PathOf(const kor::ConfigGroup& group) {
    std::string path = group.Name().ToUtf8();
    for (const kor::ConfigGroup* g = group.Parent(); g != nullptr && g->Parent() != nullptr;
         g = g->Parent()) {
      path = g->Name().ToUtf8() + "/" + path;
    }
    return path;
  }
  // The owning group's path, a slash and the parameter's own name: a parameter x in group A/B
  // gives "A/B/x".
  static std::string PathOf(const kor::ConfigParam& param) {
    return PathOf(*param.Owner()) + "/" + param.Name().ToUtf8();
  }
};

// A --file value wins and is taken as raw native bytes; otherwise the library's stakeout settings
// file is used, and an empty name from it is a failure, not a path.
kor::Result<kor::KorString> SettingsFile(const ConfigOptions& o) {
  if (!o.file.empty()) return NativeArg(o.file);
  kor::KorString file = kor::StakeoutSettingsFile();
  if (file.empty())
    return kor::Fail("no stakeout settings file: the user settings folder is unknown");
  return file;
}

// A missing settings file location is an operation failure (exit 1), not a usage error.
kor::KorString FileOf(const ConfigOptions& o) {
  return OperationValue(SettingsFile(o));
}

// The parameter PATH names: groups, then the parameter's name.
kor::Result<kor::ConfigParam*> FindParam(kor::ConfigStorage& storage, const std::string& path) {
  // Splits at every slash and keeps empty pieces: "A/B/x" gives A, B, x, while "A//x" and "A/"
  // leave an empty piece for the check below; when no slash is left, slash - start exceeds the
  // rest, so substr takes it all.
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    parts.push_back(path.substr(start, slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  // Every piece is checked before any lookup, so a bad PATH is refused before the tree is
  // searched.
  for (const auto& part : parts) {
    if (part.empty()) return kor::Fail("PATH '" + path + "' has an empty name");
    if (!kor::XmlCanHold(kor::KorString(part).view()))
      return kor::Fail("PATH '" + path + "' has a character a settings file cannot hold");
  }
  // At least one group and a name are needed: "x" alone is refused.
  if (parts.size() < 2) return kor::Fail("PATH '" + path + "' names no group: GROUP/.../NAME");
  // Only the groups count toward the depth limit: "A/B/x" has two.
  if (parts.size() - 1 > kor::XmlConfigStorage::kMaxDepth) {
    return kor::Fail("PATH '" + path + "' nests deeper than " +
                     std::to_string(kor::XmlConfigStorage::kMaxDepth) + " groups");
  }
  // The first piece is looked up in the storage, each middle piece in the group found before it,
  // and the last piece is the parameter's name in the deepest group.
  kor::ConfigGroup* group = storage.FindGroup(kor::KorString(parts[0]));
  for (std::size_t i = 1; i + 1 < parts.size(); ++i)
    group = group->FindGroup(kor::KorString(parts[i]));
  return group->FindParam(kor::KorString(parts.back()));
}

// A PATH refused by FindParam ends the command as a usage error, exit 2.
kor::ConfigParam* Find(kor::ConfigStorage& storage, const std::string& path) {
  return UsageValue(FindParam(storage, path));
}

// The names are the same ones --type accepts, so type and list print what get and set take back;
// kNone, and any value outside the listed cases, gives "none".
const char* TypeName(kor::ConfigValueType type) {
  switch (type) {
    case kor::ConfigValueType::kText:
      return "str";
    case kor::ConfigValueType::kUInt:
      return "int";
    case kor::ConfigValueType::kDouble:
      return "dbl";
    case kor::ConfigValueType::kBool:
      return "bool";
    case kor::ConfigValueType::kNone:
      break;
  }
  return "none";
}

std::string Shortest(double value) {
  return ShortestText(value);
}

// A parsed VALUE of TYPE, in the form it is set.
struct Value {
  // Only the member that matches the parsed type is set; the others keep zero, false or empty.
  std::uint32_t u = 0;
  double d = 0.0;
  bool b = false;
  std::string s;
};

kor::Result<Value> ParseValue(const std::string& type, const std::string& text, const char* what) {
  Value v;
  const kor::KorString k(text);
  const auto bad = [&] {
    return kor::Fail(std::string(what) + " '" + text + "' is not of type " + type);
  };
  if (type == "int") {
    std::int64_t n = 0;
    // Accepts -2147483648 to 4294967295 and stores the value in 32 bits, so a negative number
    // wraps: "-1" is stored as 4294967295.
    if (!kor::TextToNumber(k.view(), n) || n < -2147483648LL || n > 4294967295LL) return bad();
    v.u = static_cast<std::uint32_t>(n);
  } else if (type == "dbl") {
    // nan, inf and -inf as the tool prints them: the file holds them and reads them back.
    const auto number = ReadNumber(text);
    // ReadNumber also takes "inf", "-inf" and "nan", so values that list prints can be given back.
    if (!number) return bad();
    v.d = *number;
  } else if (type == "bool") {
    // Only "true", "1", "false" and "0" are accepted, with exact case; "TRUE" or "yes" is refused.
    if (text == "true" || text == "1") {
      v.b = true;
    } else if (text != "false" && text != "0") {
      return bad();
    }
  } else {
    // Any other type is stored as text, refused only when XML cannot hold one of its characters.
    if (!kor::XmlCanHold(k.view())) {
      return kor::Fail(std::string(what) + " '" + text +
                       "' has a character a settings file cannot hold");
    }
    v.s = text;
  }
  return v;
}

// A VALUE or --default that does not parse is a usage error, exit 2, naming it by `what`.
Value Parse(const std::string& type, const std::string& text, const char* what) {
  return UsageValue(ParseValue(type, text, what));
}

// Reads with the getter of the stored type, falling back to 0, 0.0, false or empty text; `escape`
// keeps text that holds tabs or line breaks on the single tab-separated line that list prints.
std::string Format(kor::ConfigParam& p, kor::ConfigValueType type, bool escape) {
  switch (type) {
    case kor::ConfigValueType::kUInt:
      return std::to_string(p.GetUInt(0));
    case kor::ConfigValueType::kDouble:
      return Shortest(p.GetDouble(0.0));
    case kor::ConfigValueType::kBool:
      return p.GetBool(false) ? "true" : "false";
    case kor::ConfigValueType::kText: {
      const std::string s = p.GetString().ToUtf8();
      return escape ? EscapedLine(s) : s;
    }
    case kor::ConfigValueType::kNone:
      break;
  }
  // A parameter with no type formats as empty text.
  return {};
}

// The value as its JSON type: a number, true/false, or the text as it is (no escapes).
Json JsonValue(kor::ConfigParam& p, kor::ConfigValueType type) {
  switch (type) {
    case kor::ConfigValueType::kUInt:
      return p.GetUInt(0);
    case kor::ConfigValueType::kDouble:
      return JsonNumber(p.GetDouble(0.0));
    case kor::ConfigValueType::kBool:
      return p.GetBool(false);
    case kor::ConfigValueType::kText:
      return JsonText(p.GetString());
    case kor::ConfigValueType::kNone:
      break;
  }
  // A parameter with no type becomes JSON null.
  return nullptr;
}

// "str" and any unmatched name map to text.
kor::ConfigValueType TypeOf(const std::string& type) {
  if (type == "int") return kor::ConfigValueType::kUInt;
  if (type == "dbl") return kor::ConfigValueType::kDouble;
  if (type == "bool") return kor::ConfigValueType::kBool;
  return kor::ConfigValueType::kText;
}

// The storage's tree, read at the first look: a file that is there but is no settings file that
// reads whole ends the command, naming the file and why.
void CheckRead(kor::XmlConfigStorage& storage, const kor::KorString& file) {
  (void)storage.Root()->GroupCount();
  // The group count above forces the file to be read; a root that is not marked damaged means the
  // file read whole or was absent.
  if (!storage.Root()->Damaged()) return;
  // Any failure other than a malformed file is reported with the reader's reason alone; a
  // malformed file also gets the explanation that it is not a readable settings file.
  if (storage.ReadErrorKind() != kor::ReadError::kMalformed)
    Failed(kor::NativePath(file) + ": " + storage.ReadError());
  Failed(kor::NativePath(file) + ": not a settings file that can be read: " + storage.ReadError());
}

// Walks the tree depth first with an explicit stack, each frame holding a group and the index of
// its next child group.
void List(const ConfigOptions& o) {
  const kor::KorString file = FileOf(o);
  kor::XmlConfigStorage storage(file);
  CheckRead(storage, file);
  struct Frame {
    kor::ConfigGroup* group;
    std::size_t next;
  };
  std::vector<Frame> stack{{storage.Root(), 0}};
  Json values = Json::array();
  while (!stack.empty()) {
    Frame& top = stack.back();
    // A group whose child groups are all visited is popped, and its parent resumes where it left
    // off.
    if (top.next >= top.group->GroupCount()) {
      stack.pop_back();
      continue;
    }
    // A child's parameters are printed before it is pushed, so they come ahead of its
    // descendants'. With root groups A (x, and child group B holding y) and C (z), the output is
    // A/x, A/B/y, C/z. Parameters held directly by the root are never listed.
    kor::ConfigGroup* group = top.group->GroupAt(top.next++);
    for (std::size_t i = 0; i < group->ParamCount(); ++i) {
      kor::ConfigParam& p = *group->ParamAt(i);
      const auto type = p.GetType();
      // Parameters with no type are skipped in both forms of output.
      if (type == kor::ConfigValueType::kNone) continue;
      if (o.json) {
        values.push_back({{"path", NoticingStorage::PathOf(p)},
                          {"type", TypeName(type)},
                          {"value", JsonValue(p, type)}});
        continue;
      }
      // The path is escaped as well as the value, so a name that holds a tab cannot shift the
      // three fields.
      Print("{}\t{}\t{}", EscapedLine(NoticingStorage::PathOf(p)), TypeName(type),
            Format(p, type, true));
    }
    stack.push_back({group, 0});
  }
  // The JSON document goes out once, after the whole walk, while text lines go out as they are
  // found.
  if (o.json) PrintJson({{"values", std::move(values)}});
}

void Get(const ConfigOptions& o) {
  // The default is parsed before the file is opened, so a bad --default is a usage error even when
  // there is no file; without --default it is "" for str and "0" otherwise, that is 0, 0.0 or
  // false.
  const Value fallback =
      Parse(o.type, o.defaultValue.value_or(o.type == "str" ? "" : "0"), "default");
  const kor::KorString file = FileOf(o);
  kor::XmlConfigStorage storage(file);
  CheckRead(storage, file);
  // The PATH is checked only after the file has read.
  kor::ConfigParam& p = *Find(storage, o.path);
  std::string out;
  // The getter is chosen by --type and not by the stored type, and the parsed default is passed to
  // it.
  if (o.type == "int") {
    out = std::to_string(p.GetUInt(fallback.u));
  } else if (o.type == "dbl") {
    out = Shortest(p.GetDouble(fallback.d));
  } else if (o.type == "bool") {
    out = p.GetBool(fallback.b) ? "true" : "false";
  } else {
    // Unlike list, get prints the text unescaped.
    out = p.GetString(kor::KorString(fallback.s)).ToUtf8();
  }
  Print("{}", out);
}

void Type(const ConfigOptions& o) {
  const kor::KorString file = FileOf(o);
  kor::XmlConfigStorage storage(file);
  CheckRead(storage, file);
  // A parameter with no type prints "none".
  Print("{}", TypeName(Find(storage, o.path)->GetType()));
}

void Set(const ConfigOptions& o) {
  // VALUE is parsed before the file is opened, so a bad VALUE is a usage error that touches
  // nothing.
  const Value v = Parse(o.type, o.value, "VALUE");
  const kor::KorString file = FileOf(o);
  // The noticing storage prints an added, changed or group line for each change the lookup and the
  // set make to the tree.
  NoticingStorage storage(file);
  kor::ConfigParam& p = *Find(storage, o.path);
  switch (TypeOf(o.type)) {
    case kor::ConfigValueType::kUInt:
      p.SetUInt(v.u);
      break;
    case kor::ConfigValueType::kDouble:
      p.SetDouble(v.d);
      break;
    case kor::ConfigValueType::kBool:
      p.SetBool(v.b);
      break;
    default:
      p.SetString(kor::KorString(v.s));
  }
  // Nothing changed means nothing is saved and no "saved" line is printed.
  if (!storage.IsChanged()) return;
  // The notice lines already on standard output go out before the save, and before any failure
  // line written to standard error.
  std::fflush(stdout);
  if (!storage.Flush()) {
    // A file that is there but could be neither read nor kept aside (a folder, no permission) is
    // named with its reason; one that read but did not parse, or was too large, was kept aside.
    const kor::ReadError kind = storage.ReadErrorKind();
    // kNone means the file read without error, so the failure lies in the save; a malformed or
    // oversized file also falls through to the save error.
    if (kind != kor::ReadError::kNone && kind != kor::ReadError::kMalformed &&
        kind != kor::ReadError::kTooLarge) {
      Failed(kor::NativePath(file) + ": " + storage.ReadError());
    }
    Failed("cannot save " + kor::NativePath(file) + ": " + storage.SaveError());
  }
  // Printed only after the flush succeeded.
  Print("saved {}", file);
}

}  // namespace

void AddConfigCommand(Command& tool) {
  Command config = tool.Add("config", "Read and write an XML settings file");
  config.NeedsSubcommand();
  auto o = std::make_shared<ConfigOptions>();
  // Refuses "-" for --file, because the file is locked and replaced in place; the helpers are
  // called only inside this function, so capturing `o` by reference is enough.
  const auto addFile = [&o](Command& command) {
    command.Text("--file", o->file, "The settings file (default: the stakeout settings file)")
        .NotStream("the settings file is locked and replaced in place");
  };
  const auto addPath = [&o](Command& command) {
    // A required positional, so set takes PATH before VALUE.
    command.Text("path", o->path, "GROUP/.../NAME").Required();
  };
  const auto addType = [&o](Command& command) {
    // Required for get and set and limited to the four names that ParseValue and TypeOf know.
    command.Text("--type", o->type, "str, int, dbl or bool")
        .Required()
        .OneOf({"str", "int", "dbl", "bool"});
  };

  // list has only --file and --json; the other options keep their defaults.
  Command list = config.Add("list", "Print PATH TYPE VALUE of every typed value");
  addFile(list);
  JsonFlag(list, o->json);
  list.Action([o] { List(*o); });

  Command get = config.Add("get", "Print a value, or the default");
  addPath(get);
  addType(get);
  // Optional and held by get alone; when absent, Get falls back to a zero value of the type.
  get.Text("--default", o->defaultValue, "Printed when there is no such value");
  addFile(get);
  get.Action([o] { Get(*o); });

  Command type = config.Add("type", "Print none, str, int, dbl or bool");
  addPath(type);
  addFile(type);
  type.Action([o] { Type(*o); });

  Command set = config.Add("set", "Store a value and save the file");
  addPath(set);
  // Declared after PATH, so the command line reads "set PATH VALUE --type T".
  set.Text("value", o->value, "The value").Required();
  addType(set);
  addFile(set);
  set.Action([o] { Set(*o); });
}

}  // namespace vfutil
