// vfutil settings: the numbered field settings of the settings store.

#include <charconv>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "Command.h"
#include "Json.h"
#include "korutils/Numbers.h"
#include "vfutils/settings/SettingsStore.h"

namespace vfutil {
namespace {

// The store's file is there but was not read: its reason, named.
kor::Status StoreRead() {
  // Succeeds unless the store reports that its file exists but was not read; in that case the
  // failure carries the path and the read error.
  const auto& store = kor::SettingsStoreInstance();
  if (!store.FileUnread()) return {};
  return kor::Fail(kor::NativePath(store.Path()) +
                   " exists but could not be read: " + store.FileReadFailure().error());
}

// A single instance is shared by every settings subcommand; defaultValue being empty-optional
// means --default was not given.
struct SettingsOptions {
  std::string setting;
  std::string type = "string";
  std::string value;
  std::optional<std::string> defaultValue;
  bool json = false;
};

// A number (1 to 2091) or a key of the table; the first number naming a key wins.
kor::Result<kor::SettingId> Resolve(const std::string& setting) {
  // For example, "12" is consumed whole by from_chars and must name a setting; "12x" stops early
  // and is tried as a key instead, as is "lng".
  kor::SettingId id = 0;
  const char* end = setting.data() + setting.size();
  const auto parsed = std::from_chars(setting.data(), end, id);
  if (!setting.empty() && parsed.ec == std::errc() && parsed.ptr == end) {
    if (!kor::SettingKeyOf(id)) return kor::Fail("setting " + setting + " names no setting");
    return id;
  }
  if (const auto named = kor::SettingIdOfKey(kor::KorString(setting).view())) return *named;
  return kor::Fail("'" + setting + "' is neither a setting number nor a setting key");
}

std::string Describe(kor::SettingId id) {
  const auto key = kor::SettingKeyOf(id);
  // The key is dereferenced without a check, so callers pass only ids from Resolve, which returns
  // only ids that have a key.
  return std::to_string(id) + " (" + key->section.ToUtf8() + "/" + key->key.ToUtf8() + ")";
}

template <class T>
kor::Result<T> Read(const std::string& text, const char* what, const std::string& type) {
  T value{};
  // Conversion goes through the library's text-to-number reader into the requested type, and the
  // failure names the argument's role and its text.
  if (!kor::TextToNumber(kor::KorString(text).view(), value)) {
    return kor::Fail(std::string(what) + " '" + text + "' is not of type " + type);
  }
  return value;
}

// The value of the type, or the end of the command: a usage error.
template <class T>
T Parse(const std::string& text, const char* what, const std::string& type) {
  return UsageValue(Read<T>(text, what, type));
}

template <class T>
void PrintNumber(T value) {
  // Floating-point values go through ShortestText and integers through NumberToText, so each type
  // keeps its own text form.
  if constexpr (std::is_floating_point_v<T>)
    Print("{}", ShortestText(value));
  else
    Print("{}", kor::NumberToText(value));
}

void Get(const SettingsOptions& o) {
  Check(StoreRead());
  const kor::SettingId id = OperationValue(Resolve(o.setting));
  auto& store = kor::GetSettingsStore();
  // Without --default, a string setting falls back to empty text and a numeric one to 0.
  const std::string fallback = o.defaultValue.value_or(o.type == "string" ? "" : "0");
  if (o.type == "uint") {
    std::uint32_t v = 0;
    // The default is parsed before the lookup, so a malformed --default, such as abc with --type
    // int, is a usage error even when the setting is present.
    store.GetUInt(id, v, Parse<std::uint32_t>(fallback, "default", o.type));
    PrintNumber(v);
  } else if (o.type == "int") {
    std::int32_t v = 0;
    store.GetInt(id, v, Parse<std::int32_t>(fallback, "default", o.type));
    PrintNumber(v);
  } else if (o.type == "int64") {
    std::int64_t v = 0;
    store.GetInt64(id, v, Parse<std::int64_t>(fallback, "default", o.type));
    PrintNumber(v);
  } else if (o.type == "double") {
    double v = 0;
    store.GetDouble(id, v, Parse<double>(fallback, "default", o.type));
    PrintNumber(v);
  } else {
    kor::KorString v;
    store.GetString(id, v, kor::KorString(fallback));
    Print("{}", v);
  }
}

void Try(const SettingsOptions& o) {
  Check(StoreRead());
  const kor::SettingId id = OperationValue(Resolve(o.setting));
  auto& store = kor::GetSettingsStore();
  bool found = false;
  if (o.type == "uint") {
    std::uint32_t v = 0;
    // The double parentheses mark that the assignment is intended; found records whether the typed
    // read succeeded.
    if ((found = store.TryGetUInt(id, v))) PrintNumber(v);
  } else if (o.type == "int") {
    std::int32_t v = 0;
    if ((found = store.TryGetInt(id, v))) PrintNumber(v);
  } else if (o.type == "int64") {
    std::int64_t v = 0;
    if ((found = store.TryGetInt64(id, v))) PrintNumber(v);
  } else if (o.type == "double") {
    double v = 0;
    if ((found = store.TryGetDouble(id, v))) PrintNumber(v);
  } else {
    kor::KorString v;
    if ((found = store.TryGetString(id, v))) Print("{}", v);
  }
  // A missing value, or one not readable as the requested type, ends the command as a failure,
  // giving the exit 1 that the help of try promises.
  if (!found) Failed("setting " + Describe(id) + " holds no " + o.type + " value");
}

kor::Result<kor::KorString> SettingsFile() {
  const kor::KorString& path = kor::SettingsStoreInstance().Path();
  if (path.empty()) return kor::Fail("no settings file: the user settings folder is unknown");
  return path;
}

kor::Status Write() {
  const auto path = SettingsFile();
  if (!path) return kor::Fail(path.error());
  // Refusing here keeps a file that was present but unread from being overwritten with only this
  // run's value.
  if (kor::SettingsStoreInstance().FileUnread()) {
    return kor::Fail("not saved: " + kor::NativePath(*path) +
                     " exists but could not be read, and saving would replace the settings in it");
  }
  // The save reads the file afresh under its lock and applies this run's one change.
  if (!kor::SettingsStoreInstance().WriteFile()) {
    return kor::Fail("cannot save " + kor::NativePath(*path) +
                     ": another program held its lock for too long, or the write failed (see the "
                     "log)");
  }
  return {};
}

void Set(const SettingsOptions& o) {
  // There is no StoreRead check here; Write refuses afterwards if the file was unread, so the
  // change is never saved over it.
  const kor::SettingId id = OperationValue(Resolve(o.setting));
  auto& store = kor::GetSettingsStore();
  if (o.type == "uint") {
    // A value that does not parse is a usage error, and it happens before the store is touched.
    store.SetUInt(id, Parse<std::uint32_t>(o.value, "value", o.type), false);
  } else if (o.type == "int") {
    store.SetInt(id, Parse<std::int32_t>(o.value, "value", o.type), false);
  } else if (o.type == "int64") {
    store.SetInt64(id, Parse<std::int64_t>(o.value, "value", o.type), false);
  } else if (o.type == "double") {
    store.SetDouble(id, Parse<double>(o.value, "value", o.type), false);
  } else {
    store.SetString(id, kor::KorString(o.value), false);
  }
  Check(Write());
}

void Delete(const SettingsOptions& o) {
  // The id is resolved first, so an unknown setting fails before anything is deleted.
  kor::GetSettingsStore().DeleteSetting(OperationValue(Resolve(o.setting)), false);
  Check(Write());
}

// The file holds every value as text: so does the JSON record, whatever type a reader takes it as.
void List(const SettingsOptions& o) {
  Check(StoreRead());
  const auto& document = kor::SettingsStoreInstance().Document();
  Json records = Json::array();
  // Settings are walked in ascending id order. Ids with no key, no section in the document or no
  // entry in that section are skipped, so only stored settings are printed.
  for (kor::SettingId id = kor::kFirstSettingId; id <= kor::kLastSettingId; ++id) {
    const auto key = kor::SettingKeyOf(id);
    if (!key) continue;
    const auto section = document.find(key->section);
    if (section == document.end()) continue;
    const auto entry = section->second.find(key->key);
    if (entry == section->second.end()) continue;
    if (o.json) {
      records.push_back({{"id", id},
                         {"section", JsonText(key->section)},
                         {"key", JsonText(key->key)},
                         {"value", JsonText(entry->second)}});
    } else {
      Print("{} {} {} {}", id, key->section, key->key, entry->second);
    }
  }
  // The JSON records are collected first and printed as one object at the end.
  if (o.json) PrintJson({{"settings", std::move(records)}});
}

}  // namespace

void AddSettingsCommand(Command& tool) {
  Command settings = tool.Add("settings", "Read and write the numbered field settings");
  settings.NeedsSubcommand();
  auto o = std::make_shared<SettingsOptions>();
  // The helpers capture o by reference only while the commands are being built; each action below
  // holds its own copy of the shared pointer.
  const auto addType = [&o](Command& command) {
    command.Text("--type", o->type, "Value type (default string)")
        .OneOf({"uint", "int", "int64", "double", "string"});
  };
  const auto addSetting = [&o](Command& command) {
    // setting is declared before value in set, so it is the first positional.
    command.Text("setting", o->setting, "Setting number (1-2091) or key").Required();
  };

  Command get = settings.Add("get", "Print a setting, or the default when absent");
  addSetting(get);
  addType(get);
  get.Text("--default", o->defaultValue, "Value printed when the setting is absent");
  get.Action([o] { Get(*o); });

  Command tryGet = settings.Add("try", "Print a setting; exit 1 when it is absent");
  addSetting(tryGet);
  addType(tryGet);
  tryGet.Action([o] { Try(*o); });

  Command set = settings.Add("set", "Store a setting and save the file");
  addSetting(set);
  set.Text("value", o->value, "The value").Required();
  addType(set);
  set.Action([o] { Set(*o); });

  Command remove = settings.Add("delete", "Remove a setting and save the file");
  addSetting(remove);
  remove.Action([o] { Delete(*o); });

  Command list = settings.Add("list", "Print 'id section key value' for every stored setting");
  JsonFlag(list, o->json);
  list.Action([o] { List(*o); });

  settings.Add("path", "Print the settings file's path").Action([] {
    // Prints the path without reading the store, so it works even when the file could not be read.
    Print("{}", OperationValue(SettingsFile()));
  });
}

}  // namespace vfutil
