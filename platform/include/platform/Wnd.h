#pragma once
// The base of objects that own a window and handle its messages in a member function: the
// window's procedure is replaced by one that forwards to the object's WindowProc, on the owning
// thread. Created and destroyed on the thread that is to own the window.

#include "platform/Export.h"
#include "platform/Windows.h"

namespace kor::platform {

class PLATFORM_EXPORT Wnd {
 public:
  Wnd() = default;
  // Destroys a window the object still owns; a window owned by another thread is at least
  // detached from the object, so no message reaches it afterwards.
  virtual ~Wnd();
  Wnd(const Wnd&) = delete;
  Wnd& operator=(const Wnd&) = delete;

  // Creates a window of the registered class (className, instance) and attaches it to this
  // object; false when no window could be created or the object already has one.
  [[nodiscard]] bool CreateEx(DWORD exStyle, const char16_t* className, const char16_t* windowName,
                              DWORD style, int x, int y, int width, int height, HWND parent,
                              UINT id, HINSTANCE instance, void* param);
  // Destroys the window; false when there is none or it cannot be destroyed from this thread.
  // The handle is forgotten in either case.
  [[nodiscard]] bool DestroyWindow();
  HWND GetSafeHwnd() const { return hwnd_; }

 protected:
  // Handles one message; the default hands it to the class's procedure.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // The class's own procedure (DefWindowProcW when there is none).
  LRESULT Default(UINT message, WPARAM wParam, LPARAM lParam);

 private:
  static LRESULT Forward(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void Detach();

  HWND hwnd_ = nullptr;
  WNDPROC classProc_ = nullptr;
};

}  // namespace kor::platform
