// vfutil debug: the debug and feature switches of debug_mode.ini, as the library reads them.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Command.h"
#include "Json.h"
#include "korutils/KorString.h"
#include "korutils/Numbers.h"
#include "vfutils/folders/AppFolders.h"
#include "vfutils/settings/SettingsFuncs.h"

namespace vfutil {
namespace {

// Turns UTF-16 text into UTF-8 through KorString.
std::string Narrow(std::u16string_view text) {
  return kor::KorString(text).ToUtf8();
}

// "Key" for the "Settings" section, "Section/Key" for the others.
std::string Name(std::u16string_view section, std::u16string_view key) {
  // ("Settings", "Key") gives "Key"; ("Other", "Key") gives "Other/Key".
  return section == u"Settings" ? Narrow(key) : Narrow(section) + "/" + Narrow(key);
}

void Line(const std::string& name, const std::string& value) {
  Print("{} = {}", name, value);
}

// One overload for each kind of value, picked by the value's type; an optional value that is
// absent prints "(absent)".
struct Printer {
  void operator()(std::u16string_view section, std::u16string_view key, bool value) const {
    Line(Name(section, key), value ? "true" : "false");
  }
  void operator()(std::u16string_view section, std::u16string_view key, std::uint32_t value) const {
    Line(Name(section, key), kor::NumberToText(value).ToUtf8());
  }
  void operator()(std::u16string_view section, std::u16string_view key, double value) const {
    Line(Name(section, key), ShortestText(value));
  }
  void operator()(std::u16string_view section, std::u16string_view key,
                  const kor::KorString& value) const {
    Line(Name(section, key), value.ToUtf8());
  }
  void operator()(std::u16string_view section, std::u16string_view key,
                  const kor::OptionalDouble& value) const {
    Line(Name(section, key), value.present ? ShortestText(value.value) : "(absent)");
  }
  void operator()(std::u16string_view section, std::u16string_view key,
                  const kor::OptionalInt& value) const {
    Line(Name(section, key), value.present ? kor::NumberToText(value.value).ToUtf8() : "(absent)");
  }
  // The startup commands: one line each, numbered as their keys are.
  void operator()(std::u16string_view section, std::u16string_view,
                  const std::vector<kor::KorString>& commands) const {
    // An empty list prints one "(none)" line under the section name; otherwise the lines are
    // Section/0, Section/1 and so on, and the key is not used.
    if (commands.empty()) Line(Narrow(section), "(none)");
    for (std::size_t i = 0; i < commands.size(); ++i)
      Line(Narrow(section) + "/" + std::to_string(i), commands[i].ToUtf8());
  }
};

// The same fields as records {section, key, value} in record order, each value of its own type:
// true/false, a number, a text, null for an absent optional value, and the startup commands
// (key "") as an array of texts.
struct JsonCollector {
  // A reference to the caller's array, so the const call operators can still add records and every
  // copy of the collector fills the same array.
  Json& records;

  void Add(std::u16string_view section, std::u16string_view key, Json value) const {
    records.push_back(
        {{"section", Narrow(section)}, {"key", Narrow(key)}, {"value", std::move(value)}});
  }
  void operator()(std::u16string_view section, std::u16string_view key, bool value) const {
    Add(section, key, value);
  }
  void operator()(std::u16string_view section, std::u16string_view key, std::uint32_t value) const {
    // Unsigned integers go into JSON as they are, while doubles go through JsonNumber.
    Add(section, key, value);
  }
  void operator()(std::u16string_view section, std::u16string_view key, double value) const {
    Add(section, key, JsonNumber(value));
  }
  void operator()(std::u16string_view section, std::u16string_view key,
                  const kor::KorString& value) const {
    Add(section, key, JsonText(value));
  }
  void operator()(std::u16string_view section, std::u16string_view key,
                  const kor::OptionalDouble& value) const {
    // An absent optional value becomes a default-built Json, that is null.
    Add(section, key, value.present ? JsonNumber(value.value) : Json());
  }
  void operator()(std::u16string_view section, std::u16string_view key,
                  const kor::OptionalInt& value) const {
    Add(section, key, value.present ? Json(value.value) : Json());
  }
  void operator()(std::u16string_view section, std::u16string_view key,
                  const std::vector<kor::KorString>& commands) const {
    // An empty list of startup commands gives an empty array, not null.
    Json texts = Json::array();
    for (const kor::KorString& command : commands)
      texts.push_back(JsonText(command));
    Add(section, key, std::move(texts));
  }
};

}  // namespace

void AddDebugCommand(Command& tool) {
  // Held in a shared_ptr so that the action's copy sees the value that parsing wrote.
  auto json = std::make_shared<bool>(false);
  Command debug = tool.Add("debug", "Print every debug setting as 'Key = value', in record order");
  JsonFlag(debug, *json);
  debug.Action([json] {
    // No file is the documented default; one that is there must read.
    if (const kor::Status& unread = kor::DebugSettingsReadFailure(); !unread)
      Failed(Named(kor::DebugModeFile(), unread).message);
    // Read only after the check above, so a file that is present but unreadable never reaches
    // printing.
    const kor::DebugSettings& settings = kor::GetDebugSettings();
    if (*json) {
      Json records = Json::array();
      kor::ForEachDebugField(settings, JsonCollector{records});
      // One object: whether the file was present, and the records in the order they were visited.
      PrintJson({{"file_present", settings.filePresent}, {"settings", std::move(records)}});
      return;
    }
    // The FilePresent line comes first, followed by every field.
    Line("FilePresent", settings.filePresent ? "true" : "false");
    kor::ForEachDebugField(settings, Printer{});
  });
}

}  // namespace vfutil
