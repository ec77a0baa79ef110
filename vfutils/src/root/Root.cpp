// The composition root: every object the library creates at load lives here, in this one
// translation unit above every subsystem, so their construction follows the order below and their
// destruction the reverse. Their owners declare them in their own private headers (each
// subsystem's PROCESS_OBJECTS); only this unit includes those. Objects created on first use are
// function-local statics in their own modules, except those whose going does something: a
// function-local static goes before ExitInstance, so they keep their places here instead (see
// below).
//
// The load order, as numbered below:
//  1, 2. the folders' objects (folders/FolderObjects.h);
//  3.    the application object (vfutils/frame/VfUtilsApp.h);
//  4.    the profiler's (security/ProfilerObjects.h, vfutils/security/Profiler.h);
//  5.    the timer service's (vfutils/messaging/detail/TicTimerService.h);
//  6.    the main-brand flag (frame/FrameObjects.h);
//  7.    the terminology provider slot (localisation/TerminologySlot.h);
//  8.    the desktop's answers to the settings (desktop/DesktopBinding.h);
// then the place of the settings store (settings/SettingsObjects.h), and last the attachment,
// which runs InitInstance once all of them exist and ExitInstance before any of them goes.

#include "desktop/DesktopBinding.h"
#include "folders/FolderObjects.h"
#include "frame/FrameObjects.h"
#include "korutils/Folders.h"
#include "localisation/TerminologySlot.h"
#include "platform/Process.h"
#include "security/ProfilerObjects.h"
#include "settings/SettingsObjects.h"
#include "vfutils/frame/ApplicationIdentity.h"
#include "vfutils/frame/VfUtilsApp.h"
#include "vfutils/messaging/detail/TicTimerService.h"

namespace kor::detail {
namespace {

std::int32_t ComputeMainBrand() {
  const auto path = platform::ExecutablePath();
  return path ? MainBrandFromExecutable(*path) : 1;
}

// Attach and detach: the application object's InitInstance runs once every load-time object
// exists, and ExitInstance before any of them, or of the places below, is destroyed.
struct Attachment {
  explicit Attachment(CVfUtilsApp& app) : app_(app) { app_.InitInstance(); }
  ~Attachment() { app_.ExitInstance(); }
  CVfUtilsApp& app_;
};

}  // namespace

KorString gImageFolderOverride;                                   // 1
KorString gMapCacheFolder = UserSettingsFolder() + u"/mapcache";  // 2
CVfUtilsApp theApp;                                               // 3
std::atomic<std::uint8_t> gProfileLock{0};                        // 4
}  // namespace kor::detail
namespace kor {
std::atomic<std::int32_t> ProfileDepth{0};      // 4, the profiler's data entries
std::deque<ProfileRecord> ProfileRecords;       // 4
std::atomic<std::int64_t> ProfileFrequency{0};  // 4
}  // namespace kor
namespace kor::detail {
TicTimerManager gTicTimerManager;                   // 5
boost::shared_ptr<GuiTimerClient> gGuiTimerClient;  // 5
std::int32_t gMainBrand = ComputeMainBrand();       // 6
TerminologySlot gTerminologyProvider;               // 7
DesktopBinding gDesktopBinding;                     // 8

// The places of objects made on first use whose going does something (the settings store writes
// its file): after the objects made at load, so they go before them but after ExitInstance.
constinit SettingsStorePlace gSettingsStore;

namespace {
Attachment gAttachment(theApp);
}  // namespace

}  // namespace kor::detail
