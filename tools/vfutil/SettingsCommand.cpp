// vfutil settings: the numbered field settings of the settings store.

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "Command.h"
#include "korutils/Numbers.h"
#include "vfutils/settings/SettingsStore.h"

namespace vfutil {
namespace {

struct SettingsOptions {
  std::string setting;
  std::string type = "string";
  std::string value;
  std::optional<std::string> defaultValue;
};

// A number (1 to 2091) or a key of the table; the first number naming a key wins.
kor::SettingId Resolve(const std::string& setting) {
  kor::SettingId id = 0;
  const char* end = setting.data() + setting.size();
  const auto parsed = std::from_chars(setting.data(), end, id);
  if (!setting.empty() && parsed.ec == std::errc() && parsed.ptr == end) {
    if (!kor::SettingKeyOf(id)) throw Failure("setting " + setting + " names no setting");
    return id;
  }
  if (const auto named = kor::SettingIdOfKey(kor::KorString(setting).view())) return *named;
  throw Failure("'" + setting + "' is neither a setting number nor a setting key");
}

std::string Describe(kor::SettingId id) {
  const auto key = kor::SettingKeyOf(id);
  return std::to_string(id) + " (" + key->section.ToUtf8() + "/" + key->key.ToUtf8() + ")";
}

template <class T>
T Parse(const std::string& text, const char* what, const std::string& type) {
  T value{};
  if (!kor::TextToNumber(kor::KorString(text).view(), value)) {
    throw UsageError(std::string(what) + " '" + text + "' is not of type " + type);
  }
  return value;
}

template <class T>
void Print(T value) {
  std::printf("%s\n", kor::NumberToText(value).ToUtf8().c_str());
}

void Get(const SettingsOptions& o) {
  const kor::SettingId id = Resolve(o.setting);
  auto& store = kor::GetSettingsStore();
  const std::string fallback = o.defaultValue.value_or(o.type == "string" ? "" : "0");
  if (o.type == "uint") {
    std::uint32_t v = 0;
    store.GetUInt(id, v, Parse<std::uint32_t>(fallback, "default", o.type));
    Print(v);
  } else if (o.type == "int") {
    std::int32_t v = 0;
    store.GetInt(id, v, Parse<std::int32_t>(fallback, "default", o.type));
    Print(v);
  } else if (o.type == "int64") {
    std::int64_t v = 0;
    store.GetInt64(id, v, Parse<std::int64_t>(fallback, "default", o.type));
    Print(v);
  } else if (o.type == "double") {
    double v = 0;
    store.GetDouble(id, v, Parse<double>(fallback, "default", o.type));
    Print(v);
  } else {
    kor::KorString v;
    store.GetString(id, v, kor::KorString(fallback));
    std::printf("%s\n", v.ToUtf8().c_str());
  }
}

void Try(const SettingsOptions& o) {
  const kor::SettingId id = Resolve(o.setting);
  auto& store = kor::GetSettingsStore();
  bool found = false;
  if (o.type == "uint") {
    std::uint32_t v = 0;
    if ((found = store.TryGetUInt(id, v))) Print(v);
  } else if (o.type == "int") {
    std::int32_t v = 0;
    if ((found = store.TryGetInt(id, v))) Print(v);
  } else if (o.type == "int64") {
    std::int64_t v = 0;
    if ((found = store.TryGetInt64(id, v))) Print(v);
  } else if (o.type == "double") {
    double v = 0;
    if ((found = store.TryGetDouble(id, v))) Print(v);
  } else {
    kor::KorString v;
    if ((found = store.TryGetString(id, v))) std::printf("%s\n", v.ToUtf8().c_str());
  }
  if (!found) throw Failure("setting " + Describe(id) + " holds no " + o.type + " value");
}

void WriteOrFail() {
  auto& store = kor::SettingsStoreInstance();
  if (store.Path().empty()) throw Failure("no settings file: the user settings folder is unknown");
  if (!store.WriteFile()) throw Failure("cannot write " + store.Path().ToUtf8());
}

void Set(const SettingsOptions& o) {
  const kor::SettingId id = Resolve(o.setting);
  auto& store = kor::GetSettingsStore();
  if (o.type == "uint") {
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
  WriteOrFail();
}

void Delete(const SettingsOptions& o) {
  kor::GetSettingsStore().DeleteSetting(Resolve(o.setting), false);
  WriteOrFail();
}

void List() {
  const auto& document = kor::SettingsStoreInstance().Document();
  for (kor::SettingId id = kor::kFirstSettingId; id <= kor::kLastSettingId; ++id) {
    const auto key = kor::SettingKeyOf(id);
    if (!key) continue;
    const auto section = document.find(key->section);
    if (section == document.end()) continue;
    const auto entry = section->second.find(key->key);
    if (entry == section->second.end()) continue;
    std::printf("%u %s %s %s\n", id, key->section.ToUtf8().c_str(), key->key.ToUtf8().c_str(),
                entry->second.ToUtf8().c_str());
  }
}

void AddSettingsCommand(CLI::App& app) {
  auto* settings = app.add_subcommand("settings", "Read and write the numbered field settings");
  settings->require_subcommand(1);
  auto options = std::make_shared<SettingsOptions>();
  const auto addType = [&options](CLI::App* command) {
    command->add_option("--type", options->type, "Value type (default string)")
        ->check(CLI::IsMember({"uint", "int", "int64", "double", "string"}));
  };
  const auto addSetting = [&options](CLI::App* command) {
    command->add_option("setting", options->setting, "Setting number (1-2091) or key")->required();
  };

  auto* get = settings->add_subcommand("get", "Print a setting, or the default when absent");
  addSetting(get);
  addType(get);
  get->add_option("--default", options->defaultValue, "Value printed when the setting is absent");
  get->callback([options] { Get(*options); });

  auto* tryGet = settings->add_subcommand("try", "Print a setting; exit 1 when it is absent");
  addSetting(tryGet);
  addType(tryGet);
  tryGet->callback([options] { Try(*options); });

  auto* set = settings->add_subcommand("set", "Store a setting and save the file");
  addSetting(set);
  set->add_option("value", options->value, "The value")->required();
  addType(set);
  set->callback([options] { Set(*options); });

  auto* remove = settings->add_subcommand("delete", "Remove a setting and save the file");
  addSetting(remove);
  remove->callback([options] { Delete(*options); });

  settings->add_subcommand("list", "Print 'id section key value' for every stored setting")
      ->callback(List);

  settings->add_subcommand("path", "Print the settings file's path")->callback([] {
    const auto& path = kor::SettingsStoreInstance().Path();
    if (path.empty()) throw Failure("no settings file: the user settings folder is unknown");
    std::printf("%s\n", path.ToUtf8().c_str());
  });
}
VFUTIL_COMMAND(AddSettingsCommand);

}  // namespace
}  // namespace vfutil
