// A camera driver library for the probe's tests. FAKE_CAMERA_MODE chooses its answer: "named"
// (1 and a name), "unnamed" (1 and no name), anything else 0 with a name. It refuses a buffer
// that was not zeroed, and touches its last unit, so a short buffer shows under the sanitizers.

#include <cstdlib>
#include <cstring>

extern "C" __attribute__((visibility("default"))) int GetFirstCameraDriver(char16_t* name) {
  for (int i = 0; i < 261; ++i) {
    if (name[i] != 0) return 0;
  }
  name[260] = 0;
  const char* mode = std::getenv("FAKE_CAMERA_MODE");
  if (mode && std::strcmp(mode, "unnamed") == 0) return 1;
  const char16_t driver[] = u"Fake camera";
  std::memcpy(name, driver, sizeof driver);
  return mode && std::strcmp(mode, "named") == 0 ? 1 : 0;
}
