#pragma once
// The desktop queries' process-wide object, defined by the composition root in the load order:
// while it lives, the settings ask the desktop whether a camera driver is installed and whether
// the context is Japanese (SettingsFuncs.h).

namespace kor::detail {

struct DesktopBinding {
  DesktopBinding();
  ~DesktopBinding();
  DesktopBinding(const DesktopBinding&) = delete;
  DesktopBinding& operator=(const DesktopBinding&) = delete;
};

// 8. The desktop's answers to the settings.
extern DesktopBinding gDesktopBinding;

}  // namespace kor::detail
