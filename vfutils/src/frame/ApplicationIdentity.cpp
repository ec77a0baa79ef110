/*
 * Keeps the process's identity and a few process-wide flags. SetApplicationIdentity stores the
 * program kind and variant, then calls the handler registered through
 * detail::SetIdentityChangedHandler, if any. The main-brand flag lives in detail::gMainBrand, and
 * IsSecondBrandFieldProgram combines it with the program kind.
 */
#include "vfutils/frame/ApplicationIdentity.h"

#include <atomic>

#include "frame/FrameObjects.h"
#include "korutils/KorString.h"
#include "korutils/System.h"

namespace kor {
namespace {

std::uint32_t gProgramKind = 0;
std::int64_t gVariant = 0;
bool gStarted = false;
std::int32_t gToggle = 0;
std::atomic<void (*)()> gIdentityChanged{nullptr};

std::int32_t& ModeValue() {
  // Computed from the program kind once, at the first call; a later SetApplicationIdentity leaves
  // it as it is.
  static std::int32_t mode = (gProgramKind != kProgramLayout && gProgramKind != kProgramFurther);
  return mode;
}

}  // namespace

bool MainBrandFromExecutable(std::string_view executablePath) {
  // The file name after the last separator of either kind.
  const auto slash = executablePath.find_last_of("/\\");
  // For "C:\bin\CVF.EXE" the name is "CVF.EXE", which matches "cvf.exe" without regard to case, so
  // the answer is false.
  const KorString name(executablePath.substr(slash == std::string_view::npos ? 0 : slash + 1));
  for (const char16_t* second : {u"cvf.exe", u"Corvan_Field.exe", u"cvf", u"Corvan_Field"}) {
    if (name.CompareNoCase(second) == 0) return false;
  }
  return true;
}

void SetApplicationIdentity(std::uint32_t programKind, std::int64_t variant) {
  gProgramKind = programKind;
  gVariant = variant;
  // Called only after both values are stored, so the handler reads the new identity.
  if (const auto handler = gIdentityChanged.load()) handler();
}

void detail::SetIdentityChangedHandler(void (*handler)()) {
  gIdentityChanged.store(handler);
}

std::uint32_t ProgramKind() {
  return gProgramKind;
}
std::int64_t ProgramVariant() {
  return gVariant;
}
bool IsMainBrand() {
  return detail::gMainBrand != 0;
}
void SetMainBrand(bool mainBrand) {
  detail::gMainBrand = mainBrand;
}
bool IsSecondBrandFieldProgram() {
  return gProgramKind == kProgramField && !IsMainBrand();
}

void SetStarted() {
  gStarted = true;
}
bool IsStarted() {
  return gStarted;
}

std::int32_t* ModeFlag() {
  return &ModeValue();
}
bool ModeFlagCleared() {
  return ModeValue() == 0;
}
void SetModeFlag(bool value) {
  ModeValue() = value;
  NotifyModeChanged();
}

bool ToggleFlag() {
  return gToggle != 0;
}
void SetToggleFlag(bool value) {
  gToggle = value;
}
bool FlipToggleFlag() {
  gToggle = !gToggle;
  return gToggle != 0;
}

}  // namespace kor
