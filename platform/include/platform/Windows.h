#pragma once
// Window classes, windows and per-thread message queues: what the library's hidden windows need
// from a windowing system, without a screen.
//
// Classes: a process-wide registry keyed by (instance, name); names compare ignoring ASCII case.
// Registering a key that is already registered fails (returns 0), as does unregistering a class
// that is unknown or still has windows.
//
// Windows: a process-wide registry of handles. Every window is message-only: styles, position,
// size and parent are recorded, nothing is drawn. A window belongs to the thread that created it;
// only that thread may destroy it, and it is destroyed with its thread's queue when the thread
// ends. Handle values are never reused, so a destroyed window fails IsWindow for ever.
//
// Queues: a thread gets its message queue when it first creates a window, sends a message or asks
// for its queue. PostMessageW from any thread appends to the owner's queue and wakes it. The
// owner handles its queue through PumpMessages (non-blocking), WaitForMessages (wait with a
// timeout) or RunMessagesUntil; a host's own event loop may instead poll MessageQueueFd() for
// reading and call PumpMessages when it is readable. Messages to one window from one thread are
// handled in the order they were posted; sent messages go before posted ones.
//
// SendMessageW to a window of the calling thread calls its procedure directly. From another
// thread it waits until the owner has handled the message, and while waiting handles messages
// sent to the waiting thread, so two threads sending to each other do not deadlock. A send to a
// window that is destroyed (or whose thread ends) before it is handled returns 0 at once.
//
// An exception thrown by a window procedure leaves PumpMessages on the owner's thread; a thread
// waiting in SendMessageW for that message gets 0.

#include <chrono>
#include <cstdint>
#include <functional>

#include "korutils/Result.h"
#include "platform/Export.h"

namespace kor::platform {

struct WindowHandleTag;
struct InstanceHandleTag;
using HWND = WindowHandleTag*;
using HINSTANCE = InstanceHandleTag*;
using UINT = std::uint32_t;
using DWORD = std::uint32_t;
using ATOM = std::uint16_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;

inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOW = 5;

struct PLATFORM_EXPORT WNDCLASSW {
  UINT style = 0;
  WNDPROC lpfnWndProc = nullptr;  // required
  HINSTANCE hInstance = nullptr;
  const char16_t* lpszClassName = nullptr;  // required, not empty
};

// A non-zero atom on success; 0 when the class is already registered or the record is
// incomplete (no procedure, no name).
[[nodiscard]] PLATFORM_EXPORT ATOM RegisterClassW(const WNDCLASSW* wc);
// false when (name, instance) is not registered or windows of the class still exist.
[[nodiscard]] PLATFORM_EXPORT bool UnregisterClassW(const char16_t* className, HINSTANCE instance);

// Creates a window of the class registered under (className, instance), owned by the calling
// thread; null when there is no such class.
[[nodiscard]] PLATFORM_EXPORT HWND CreateWindowExW(DWORD exStyle, const char16_t* className,
                                                   const char16_t* windowName, DWORD style, int x,
                                                   int y, int width, int height, HWND parent,
                                                   void* menu, HINSTANCE instance, void* param);
// Only the owning thread destroys; false for other threads and for invalid handles. Messages
// still queued for the window are dropped; senders waiting on it get 0.
[[nodiscard]] PLATFORM_EXPORT bool DestroyWindow(HWND hwnd);
[[nodiscard]] PLATFORM_EXPORT bool IsWindow(HWND hwnd);
// The previous visibility; false for invalid handles.
PLATFORM_EXPORT bool ShowWindow(HWND hwnd, int command);
[[nodiscard]] PLATFORM_EXPORT bool IsWindowVisible(HWND hwnd);
// The procedure and the pointer a window carries for its owner (GWLP_WNDPROC, GWLP_USERDATA):
// each setter returns the previous value, or null for an invalid handle.
PLATFORM_EXPORT WNDPROC SetWindowProc(HWND hwnd, WNDPROC proc);
PLATFORM_EXPORT WNDPROC GetWindowProc(HWND hwnd);
PLATFORM_EXPORT void* SetWindowUserData(HWND hwnd, void* data);
PLATFORM_EXPORT void* GetWindowUserData(HWND hwnd);
// Whether the calling thread owns the window.
[[nodiscard]] PLATFORM_EXPORT bool IsWindowOfCurrentThread(HWND hwnd);

// true when queued; false for an invalid handle or a window whose thread has ended.
[[nodiscard]] PLATFORM_EXPORT bool PostMessageW(HWND hwnd, UINT message, WPARAM wParam,
                                                LPARAM lParam);
// The procedure's result; 0 for an invalid handle or when the window goes away meanwhile.
PLATFORM_EXPORT LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Handles nothing and returns 0.
PLATFORM_EXPORT LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Handles what is queued for the calling thread now (messages posted while pumping wait for the
// next call) and returns how many messages reached a window.
PLATFORM_EXPORT std::size_t PumpMessages();
// Waits until a message is queued for the calling thread or the timeout passes; true when one is
// queued. Handles nothing.
[[nodiscard]] PLATFORM_EXPORT bool WaitForMessages(std::chrono::milliseconds timeout);
// Pumps until `done()` is true (checked before the first wait and after each batch of messages)
// or the timeout passes; returns the last answer of `done()`. `done` should become true through
// what this thread handles: the wait wakes for messages, not for other changes.
[[nodiscard]] PLATFORM_EXPORT bool RunMessagesUntil(const std::function<bool()>& done,
                                                    std::chrono::milliseconds timeout);
// The calling thread's queue descriptor (an eventfd, close-on-exec, owned by the queue): readable
// while messages are queued for the thread. Do not read or close it; PumpMessages resets it.
PLATFORM_EXPORT int MessageQueueFd();

// The first window whose class name matches ignoring ASCII case and whose title matches exactly
// (a null argument matches any): the process's own windows first, then, given both names, the
// windows that processes of the same user published with PublishWindow. A window of another process
// is a proxy: PostMessageW carries (message, wParam, lParam) to its owner thread's queue,
// SendMessageW waits at most 5 s for the answer (else 0), and IsWindow is false for ever once
// the window or its process is gone.
PLATFORM_EXPORT HWND FindWindowW(const char16_t* className, const char16_t* windowName);
// Makes a window of this process findable by other processes of the same user, under its class
// name and title. Fails when another window of that class and title is published already (in
// any process) or the runtime folder cannot be used. A platform thread, started at the first
// publish, serves the other processes; the publication ends with the process, or within a second
// of the window's destruction.
PLATFORM_EXPORT kor::Status PublishWindow(HWND hwnd);

}  // namespace kor::platform
