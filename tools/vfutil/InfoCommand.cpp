// vfutil info: the application identity and the four root folders.

#include <memory>

#include "Command.h"
#include "Json.h"
#include "korutils/Folders.h"
#include "vfutils/frame/ApplicationIdentity.h"

namespace vfutil {

// The --json flag is held in a shared bool: JsonFlag binds to it here, and the action lambda
// shares ownership, so it is still there when the action reads it.
void AddInfoCommand(Command& tool) {
  auto json = std::make_shared<bool>(false);
  Command info = tool.Add("info", "Print the application identity and the root folders");
  JsonFlag(info, *json);
  info.Action([json] {
    // The brand word is worked out once, before the branch, so the JSON and text outputs give the
    // same "main" or "second".
    const char* brand = kor::IsMainBrand() ? "main" : "second";
    if (*json) {
      // Folder paths go in as UTF-8 strings through JsonText. The early return keeps the text
      // lines out, so standard output holds one JSON document only.
      PrintJson({{"program_kind", kor::ProgramKind()},
                 {"variant", kor::ProgramVariant()},
                 {"brand", brand},
                 {"program_folder", JsonText(kor::ProgramFolder())},
                 {"user_settings_folder", JsonText(kor::UserSettingsFolder())},
                 {"user_data_folder", JsonText(kor::UserDataFolder())},
                 {"geoid_folder", JsonText(kor::GeoidFolder())}});
      return;
    }
    Print("ProgramKind: {}", kor::ProgramKind());
    Print("Variant: {}", kor::ProgramVariant());
    Print("Brand: {}", brand);
    Print("ProgramFolder: {}", kor::ProgramFolder());
    Print("UserSettingsFolder: {}", kor::UserSettingsFolder());
    Print("UserDataFolder: {}", kor::UserDataFolder());
    Print("GeoidFolder: {}", kor::GeoidFolder());
  });
}

}  // namespace vfutil
