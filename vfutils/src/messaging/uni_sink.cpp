/*
 * Gives each UniObject its own window class and window, registered under this library's module,
 * and a WindowsEventSink that posts or sends messages to that window's handle. Create registers
 * the class, makes the window and wraps its handle in sink_. Destroy drops the sink and the
 * subscriber list, then destroys the window and unregisters the class, so a second Create tears
 * down the first. Other sinks subscribe by weak pointer, and PostToAll or SendToAll reach each one
 * still alive.
 */
#include "vfutils/messaging/uni_sink.h"

#include <vector>

#include "korutils/Log.h"
#include "platform/Module.h"
#include "vfutils/messaging/LogSites.h"

namespace kor::msgs {
namespace {

// This library's own instance, under which its window classes are registered.
platform::HINSTANCE LibraryInstance() {
  // The module is found once, from the address of a function inside this library, and the same
  // handle serves every later register and unregister call.
  static const platform::HINSTANCE instance = platform::ModuleOf(
      reinterpret_cast<const void*>(&LibraryInstance));  // NOLINT: the address of a function here
  return instance;
}

UniObjectNames DefaultNames(const void* self) {
  // Only the low 32 bits of the object's address go into the name: at 0x7ff612345678 the class is
  // UniObject_WindowClass12345678 and the window UniObject_WindowClass12345678-window.
  const auto low = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(self) & 0xFFFFFFFFu);
  KorString className = KorString::Format(u"UniObject_WindowClass%x", low);
  KorString windowName = className + u"-window";
  return {std::move(className), std::move(windowName)};
}

}  // namespace

void WindowsEventSink::Post(UINT message, WPARAM wParam, LPARAM lParam) {
  // A window already gone takes no more events; the sink has no one to tell.
  if (hwnd_) (void)platform::PostMessageW(hwnd_, message, wParam, lParam);
}

void WindowsEventSink::Send(UINT message, WPARAM wParam, LPARAM lParam) {
  // Send waits until the window procedure has handled the message; its result is dropped.
  if (hwnd_) platform::SendMessageW(hwnd_, message, wParam, lParam);
}

bool WindowsEventSink::IsValid() const {
  return platform::IsWindow(hwnd_);
}

UniObject::UniObject() {
  Create(DefaultNames(this));
}

UniObject::UniObject(const UniObjectNames& names) {
  Create(names);
}

UniObject::~UniObject() {
  Destroy();
}

void UniObject::Create(const UniObjectNames& names) {
  // A second Create would otherwise leave the first window and its class behind.
  if (GetSafeHwnd() || subscribers_) Destroy();
  className_ = u"Afx" + names.className;
  windowName_ = names.windowName;

  const platform::HINSTANCE instance = LibraryInstance();
  platform::WNDCLASSW wc;
  wc.lpfnWndProc = &platform::DefWindowProcW;
  wc.hInstance = instance;
  wc.lpszClassName = className_.c_str();
  if (platform::RegisterClassW(&wc) != 0) {
    if (!CreateEx(0, className_.c_str(), windowName_.c_str(), 0, 0, 0, 10, 10, nullptr, 0, instance,
                  nullptr)) {
      KOR_LOG(logsite::uni_sink::kWindowNotCreated, "");
    }
  }
  // The sink is made even when registration or creation failed; the handle is then null, and its
  // Post and Send do nothing.
  sink_ = boost::make_shared<WindowsEventSink>(GetSafeHwnd());
}

void UniObject::Destroy() {
  sink_.reset();
  subscribers_.reset();
  if (GetSafeHwnd()) {
    (void)DestroyWindow();
    (void)platform::UnregisterClassW(className_.c_str(), LibraryInstance());
  }
}

template <typename Deliver>
void UniObject::ForEachSubscriber(Deliver deliver) {
  if (!subscribers_) return;
  // A copy: a subscriber reached through Send may change the list, or free it, meanwhile.
  const std::vector<boost::weak_ptr<EventSink>> targets(subscribers_->begin(), subscribers_->end());
  for (const auto& weak : targets) {
    // Subscribers already freed are skipped here but stay in the list.
    if (const boost::shared_ptr<EventSink> target = weak.lock()) deliver(*target);
  }
}

void UniObject::PostToAll(UINT message, WPARAM wParam, LPARAM lParam) {
  ForEachSubscriber([&](EventSink& s) { s.Post(message, wParam, lParam); });
}

void UniObject::SendToAll(UINT message, WPARAM wParam, LPARAM lParam) {
  ForEachSubscriber([&](EventSink& s) { s.Send(message, wParam, lParam); });
}

void UniObject::Subscribe(const boost::weak_ptr<EventSink>& sink) {
  if (!subscribers_) subscribers_ = std::make_unique<std::list<boost::weak_ptr<EventSink>>>();
  subscribers_->push_back(sink);
}

void UniObject::Unsubscribe(const boost::weak_ptr<EventSink>& sink) {
  if (!subscribers_) return;
  const boost::shared_ptr<EventSink> target = sink.lock();
  subscribers_->remove_if(
      [&](const boost::weak_ptr<EventSink>& entry) { return entry.lock() == target; });
  if (subscribers_->empty()) subscribers_.reset();
}

CEventDispatcher::CEventDispatcher(Handler handler)
    : UniObject(UniObjectNames{u"a", u"b"}), handler_(std::move(handler)) {}

LRESULT CEventDispatcher::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Only TaskDoneMessage goes to the handler and is answered with 0; every other message goes to
  // the base window procedure.
  if (message == TaskDoneMessage) {
    handler_(message, wParam, lParam);
    return 0;
  }
  return UniObject::WindowProc(message, wParam, lParam);
}

}  // namespace kor::msgs
