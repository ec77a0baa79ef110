// Prints what ScreenKeyboardEnabled answers ("true", "false" or "absent"), in a process of its
// own: GSettings reads the installed schemas once per process, so each schema folder needs a run.

#include <cstdio>

#include "platform/DeviceQueries.h"

int main() {
  const auto enabled = kor::platform::ScreenKeyboardEnabled();
  std::printf("%s\n", !enabled ? "absent" : *enabled ? "true" : "false");
  return 0;
}
