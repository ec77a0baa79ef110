#pragma once
// Handing a window message to a window from any thread.
//
// EventSink: where a message can be posted (queued, returns at once) or sent (returns once the
// window's thread has handled it). WindowsEventSink: a sink on one window handle, made with
// boost::make_shared and passed around by shared pointer; subscribers keep weak pointers.
// UniObject: a hidden window of the library with its own sink and a list of subscribed sinks it
// can broadcast to. CEventDispatcher: a hidden window that turns TaskDoneMessage into a call of
// its handler on the window's thread.
//
// Post, Send, GetHandle and IsValid of a sink may be called from any thread; Send must not be
// used where the window's thread may be waiting for the caller. A UniObject (creation,
// destruction, subscribers, broadcasts) belongs to the thread that created it, which handles its
// messages by pumping its queue (platform/Windows.h).

#include <boost/function.hpp>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <cstdint>
#include <list>
#include <memory>

#include "korutils/KorString.h"
#include "platform/Windows.h"
#include "platform/Wnd.h"
#include "vfutils/Export.h"

namespace kor::msgs {

using platform::HWND;
using platform::LPARAM;
using platform::LRESULT;
using platform::UINT;
using platform::WPARAM;

// The two messages the library itself sends.
// wParam: task id; lParam: the task's signed 32-bit result, sign-extended.
inline constexpr UINT TaskDoneMessage = platform::WM_USER + 10200;  // 0x2BD8
// wParam: timer id; lParam: 0.
inline constexpr UINT TimerMessage = platform::WM_APP + 3101;  // 0x8C1D

class VFUTILS_EXPORT EventSink {
 public:
  virtual void Post(UINT message, WPARAM wParam, LPARAM lParam) = 0;
  virtual void Send(UINT message, WPARAM wParam, LPARAM lParam) = 0;
  virtual HWND GetHandle() const = 0;
  [[nodiscard]] virtual bool IsValid() const = 0;
  virtual ~EventSink() = default;
};

// A sink on one window handle, fixed at construction. With a null handle Post and Send do
// nothing; a message to a window that no longer exists is lost without report.
class VFUTILS_EXPORT WindowsEventSink : public EventSink {
 public:
  explicit WindowsEventSink(HWND hwnd) : hwnd_(hwnd) {}
  void Post(UINT message, WPARAM wParam, LPARAM lParam) override;
  void Send(UINT message, WPARAM wParam, LPARAM lParam) override;
  HWND GetHandle() const override { return hwnd_; }
  // Whether the window still exists.
  [[nodiscard]] bool IsValid() const override;

 private:
  const HWND hwnd_;
};

struct VFUTILS_EXPORT UniObjectNames {
  KorString className;
  KorString windowName;
};

// A hidden window of its own class. The class is registered as "Afx" + the given class name
// under this library's instance; a name that is already registered yields no window, and the
// sink then has a null handle. A failed window creation logs ("uni_sink", 121:
// logsite::uni_sink::kWindowNotCreated).
class VFUTILS_EXPORT UniObject : public platform::Wnd {
 public:
  // Class "UniObject_WindowClass<hex>" with the lower 32 bits of the object's address in
  // lower-case hexadecimal, window name that class name + "-window".
  UniObject();
  explicit UniObject(const UniObjectNames& names);
  ~UniObject() override;

  // Destroys a window the object already has, then registers the class and creates the window;
  // the sink is replaced in every case.
  void Create(const UniObjectNames& names);
  // Drops the sink and the subscribers, destroys the window and unregisters its class. The sink
  // may outlive the window in other hands: it then reports IsValid() false.
  void Destroy();

  // Each live subscriber, in the order subscribed, gets the message; expired entries are skipped
  // and kept. A subscriber that subscribes or unsubscribes while this runs (a handler reached
  // through Send) changes the list for the next broadcast, not this one.
  void PostToAll(UINT message, WPARAM wParam, LPARAM lParam);
  void SendToAll(UINT message, WPARAM wParam, LPARAM lParam);
  // Appends, duplicates included; the list is created on the first subscription.
  void Subscribe(const boost::weak_ptr<EventSink>& sink);
  // Removes every entry whose target is the argument's (an expired argument removes all expired
  // entries); the list is freed when it becomes empty.
  void Unsubscribe(const boost::weak_ptr<EventSink>& sink);

  // The sink of this object's own window; owners copy it for other threads.
  const boost::shared_ptr<WindowsEventSink>& sink() const { return sink_; }
  // The subscriber list, null while nobody is subscribed.
  const std::list<boost::weak_ptr<EventSink>>* subscribers() const { return subscribers_.get(); }
  // The registered class name ("Afx" + the given name) and the window's title.
  const KorString& className() const { return className_; }
  const KorString& windowName() const { return windowName_; }

 private:
  template <typename Deliver>
  void ForEachSubscriber(Deliver deliver);

  boost::shared_ptr<WindowsEventSink> sink_;
  std::unique_ptr<std::list<boost::weak_ptr<EventSink>>> subscribers_;
  KorString className_;
  KorString windowName_;
};

// The window behind the background tasks' completions: class "Afxa", window "b". Only one can
// have a window per process (the class name is fixed); a second one has a null-handle sink and
// never receives a message. Make it with boost::make_shared.
class VFUTILS_EXPORT CEventDispatcher : public UniObject {
 public:
  using Handler = boost::function<void(UINT message, WPARAM wParam, LPARAM lParam)>;
  explicit CEventDispatcher(Handler handler);

 protected:
  // TaskDoneMessage goes to the handler (an empty handler throws boost::bad_function_call, a
  // programming error); every other message to the class's default.
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  Handler handler_;
};

}  // namespace kor::msgs
