/*
 * Ties a native window to a Wnd object. CreateEx stores the object as the window's user data and
 * installs Forward as its procedure, so each message reaches the virtual WindowProc. WindowProc by
 * default passes the message on to the procedure the window had before. Detach, and a
 * DestroyWindow that fails, put the old procedure back and leave the handle unowned.
 */
#include "platform/Wnd.h"

namespace kor::platform {

Wnd::~Wnd() {
  if (hwnd_) (void)DestroyWindow();
}

bool Wnd::CreateEx(DWORD exStyle, const char16_t* className, const char16_t* windowName,
                   DWORD style, int x, int y, int width, int height, HWND parent, UINT /*id*/,
                   HINSTANCE instance, void* param) {
  // An object holds at most one window, so a second CreateEx fails without creating anything.
  if (hwnd_) return false;
  const HWND hwnd = CreateWindowExW(exStyle, className, windowName, style, x, y, width, height,
                                    parent, nullptr, instance, param);
  if (!hwnd) return false;
  // Nothing can reach the window before this: only this thread knows its handle yet.
  SetWindowUserData(hwnd, this);
  classProc_ = SetWindowProc(hwnd, &Wnd::Forward);
  hwnd_ = hwnd;
  return true;
}

void Wnd::Detach() {
  if (GetWindowUserData(hwnd_) == this) {
    SetWindowUserData(hwnd_, nullptr);
    SetWindowProc(hwnd_, classProc_);
  }
  hwnd_ = nullptr;
}

bool Wnd::DestroyWindow() {
  if (!hwnd_) return false;
  const HWND hwnd = hwnd_;
  const bool destroyed = platform::DestroyWindow(hwnd);
  // When destroying fails, the window lives on, so its user data and procedure are restored before
  // the handle is dropped.
  if (!destroyed) Detach();
  hwnd_ = nullptr;
  return destroyed;
}

LRESULT Wnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  return Default(message, wParam, lParam);
}

LRESULT Wnd::Default(UINT message, WPARAM wParam, LPARAM lParam) {
  return classProc_ ? classProc_(hwnd_, message, wParam, lParam)
                    : DefWindowProcW(hwnd_, message, wParam, lParam);
}

LRESULT Wnd::Forward(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Messages that arrive while no user data is stored, such as after Detach, go straight to the
  // default procedure.
  if (auto* self = static_cast<Wnd*>(GetWindowUserData(hwnd))) {
    return self->WindowProc(message, wParam, lParam);
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace kor::platform
