// vfutil info: the application identity and the four root folders.

#include "Command.h"
#include "korutils/Folders.h"
#include "vfutils/frame/ApplicationIdentity.h"

namespace vfutil {

void AddInfoCommand(Command& tool) {
  tool.Add("info", "Print the application identity and the root folders").Action([] {
    Print("ProgramKind: {}", kor::ProgramKind());
    Print("Variant: {}", kor::ProgramVariant());
    Print("Brand: {}", kor::IsMainBrand() ? "main" : "second");
    Print("ProgramFolder: {}", kor::ProgramFolder());
    Print("UserSettingsFolder: {}", kor::UserSettingsFolder());
    Print("UserDataFolder: {}", kor::UserDataFolder());
    Print("GeoidFolder: {}", kor::GeoidFolder());
  });
}

}  // namespace vfutil
