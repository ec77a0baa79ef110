#pragma once
// Windows shared with other processes of the user: the publishing side serves requests on a Unix
// stream socket per window under <runtime>/windows/; the finding side holds proxy handles.

#include <string>

#include "korutils/Result.h"
#include "platform/Windows.h"

namespace kor::platform::publish {

// Proxy handles are 2 modulo 4; the process's own windows are multiples of 4.
inline bool IsProxy(HWND hwnd) {
  return (reinterpret_cast<std::uintptr_t>(hwnd) & 3) == 2;
}

kor::Status Publish(HWND hwnd, const std::u16string& foldedClass, const std::u16string& title);
HWND FindPublished(const std::u16string& foldedClass, const std::u16string& title);
bool ProxyIsWindow(HWND hwnd);
bool ProxyPost(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT ProxySend(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace kor::platform::publish
