/*
 * Tests UniObject, which owns a hidden window and hands out a shared WindowsEventSink aimed at
 * that window, and keeps a list of subscriber sinks that PostToAll and SendToAll go through in
 * order. The tests cover how class and window names are built, what a refused class registration
 * leaves behind, a sink that outlives its window, the life of the subscriber list, and Create
 * called a second time. CEventDispatcher turns a posted TaskDoneMessage into a call of its handler
 * on the thread that pumps messages.
 */
#include "vfutils/messaging/uni_sink.h"

#include <boost/make_shared.hpp>

#include <cstdio>
#include <thread>

#include "MessagingSupport.h"
#include "TestSupport.h"
#include "platform/Windows.h"

namespace kor::msgs {
namespace {

using test::RecordingSink;

// Formats only the low 32 bits of an address, in lowercase hex without leading zeros, so
// 0x7ffd1234abcd gives "1234abcd"; eight digits and the terminator fit the 16-byte buffer.
std::string Hex(const void* p) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%x",
                static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p) & 0xFFFFFFFFu));
  return buf;
}

TEST(UniObjectTest, DefaultObjectsRegisterClassesNamedAfterTheirAddress) {
  UniObject first;
  UniObject second;
  for (const UniObject* o : {&first, &second}) {
    SCOPED_TRACE(Hex(o));
    // The registered class gets the base name with an "Afx" prefix, while the window name keeps
    // the bare base and adds "-window"; the address suffix keeps two live objects from sharing a
    // class.
    EXPECT_EQ(o->className().ToUtf8(), "AfxUniObject_WindowClass" + Hex(o));
    EXPECT_EQ(o->windowName().ToUtf8(), "UniObject_WindowClass" + Hex(o) + "-window");
    ASSERT_TRUE(o->sink());
    EXPECT_TRUE(o->sink()->IsValid());
    // The sink's handle is the object's own window, so posting to the sink reaches this object.
    EXPECT_EQ(o->sink()->GetHandle(), o->GetSafeHwnd());
  }
  // Distinct addresses give distinct classes, and so distinct windows.
  EXPECT_NE(first.GetSafeHwnd(), second.GetSafeHwnd());
}

TEST(UniObjectTest, ARegisteredNameGivesNoWindowAndANullSink) {
  test::LogCapture log;
  UniObject first(UniObjectNames{u"UniSinkTestClass", u"w"});
  // Same class name as the live first object, so this registration is refused.
  UniObject second(UniObjectNames{u"UniSinkTestClass", u"w"});
  EXPECT_TRUE(first.sink()->IsValid());
  EXPECT_EQ(second.GetSafeHwnd(), nullptr);
  ASSERT_TRUE(second.sink());
  EXPECT_EQ(second.sink()->GetHandle(), nullptr);
  EXPECT_FALSE(second.sink()->IsValid());
  second.sink()->Post(platform::WM_USER, 1, 2);  // does nothing
  // Send through the null sink must return without blocking and without logging.
  second.sink()->Send(platform::WM_USER, 1, 2);
  EXPECT_TRUE(log.errors().empty()) << "a refused registration is not logged";

  // The class goes with the window: the name can be used again.
  first.Destroy();
  UniObject third(UniObjectNames{u"UniSinkTestClass", u"w"});
  EXPECT_TRUE(third.sink()->IsValid());
}

TEST(UniObjectTest, TheSinkOutlivesTheWindow) {
  auto object = std::make_unique<UniObject>();
  // The sink is shared, so holding this copy keeps it alive after its owner is destroyed.
  const boost::shared_ptr<WindowsEventSink> sink = object->sink();
  const HWND hwnd = sink->GetHandle();
  object.reset();
  // The stored handle value is kept after destruction; only IsValid reports that the window is
  // gone.
  EXPECT_EQ(sink->GetHandle(), hwnd);
  EXPECT_FALSE(sink->IsValid());
  sink->Post(platform::WM_USER, 0, 0);
  std::thread([&] { sink->Send(platform::WM_USER, 0, 0); }).join();  // returns at once
  // Neither the post nor the send from the other thread left a message queued here.
  EXPECT_EQ(platform::PumpMessages(), 0u);
}

TEST(UniObjectTest, BroadcastsReachLiveSubscribersInOrderAndKeepExpiredEntries) {
  UniObject object;
  // No list exists until the first Subscribe.
  EXPECT_EQ(object.subscribers(), nullptr);
  object.PostToAll(platform::WM_USER, 1, 1);  // no list: nothing happens

  auto live = boost::make_shared<RecordingSink>();
  auto other = boost::make_shared<RecordingSink>();
  auto expired = boost::make_shared<RecordingSink>();
  object.Subscribe(live);
  object.Subscribe(expired);
  object.Subscribe(other);
  object.Subscribe(live);  // duplicates are kept, and called twice
  boost::weak_ptr<EventSink> expiredWeak = expired;
  // The list still holds an entry for it, which now points at nothing.
  expired.reset();

  object.PostToAll(platform::WM_USER + 1, 7, -7);
  object.SendToAll(platform::WM_USER + 2, 8, -8);
  // live is in the list twice, so the post and the send each call it twice: 2 + 2 = 4, with the
  // posts first.
  ASSERT_EQ(live->count(), 4u);
  const auto calls = live->calls();
  EXPECT_FALSE(calls[0].sent);
  EXPECT_EQ(calls[0].message, platform::WM_USER + 1);
  EXPECT_EQ(calls[0].wParam, 7u);
  EXPECT_EQ(calls[0].lParam, -7);
  // calls[0] and calls[1] are the posts, calls[2] and calls[3] the sends.
  EXPECT_TRUE(calls[3].sent);
  EXPECT_EQ(other->count(), 2u);
  ASSERT_NE(object.subscribers(), nullptr);
  // The expired entry still counts: live, expired, other, live.
  EXPECT_EQ(object.subscribers()->size(), 4u);

  object.Unsubscribe(expiredWeak);  // an expired argument removes the expired entries
  EXPECT_EQ(object.subscribers()->size(), 3u);
  // Every entry equal to the argument goes, so both live entries leave and 3 − 2 = 1 remains.
  object.Unsubscribe(live);
  EXPECT_EQ(object.subscribers()->size(), 1u);
  object.Unsubscribe(other);
  EXPECT_EQ(object.subscribers(), nullptr) << "the list is freed when it becomes empty";
  object.PostToAll(platform::WM_USER, 0, 0);
  // other is no longer subscribed, so the post did not reach it.
  EXPECT_EQ(other->count(), 2u);
  object.Subscribe(other);
  ASSERT_NE(object.subscribers(), nullptr);
  EXPECT_EQ(object.subscribers()->size(), 1u);
}

TEST(UniObjectTest, ASubscriberMayUnsubscribeDuringABroadcast) {
  UniObject object;
  auto first = boost::make_shared<RecordingSink>();
  auto second = boost::make_shared<RecordingSink>();
  // The first one's handler empties the list, which frees it, in the middle of the broadcast.
  first->onSend = [&] {
    object.Unsubscribe(first);
    object.Unsubscribe(second);
  };
  object.Subscribe(first);
  object.Subscribe(second);
  // The list is freed while SendToAll is still going through it, so the broadcast must not rely on
  // the object's list staying set.
  object.SendToAll(platform::WM_USER, 0, 0);
  EXPECT_EQ(first->count(), 1u);
  EXPECT_EQ(second->count(), 1u) << "the broadcast goes to the list as it was";
  EXPECT_EQ(object.subscribers(), nullptr);
}

TEST(UniObjectTest, CreateAgainReplacesTheWindow) {
  UniObject object(UniObjectNames{u"UniSinkFirst", u"1"});
  const HWND before = object.GetSafeHwnd();
  // This subscriber belongs to the first window and must not survive Create.
  object.Subscribe(boost::make_shared<RecordingSink>());
  object.Create(UniObjectNames{u"UniSinkSecond", u"2"});
  // Create destroys the old window before making the new one.
  EXPECT_FALSE(platform::IsWindow(before));
  EXPECT_TRUE(object.sink()->IsValid());
  EXPECT_EQ(object.subscribers(), nullptr);
  // The new base name gets the same "Afx" prefix.
  EXPECT_EQ(object.className(), u"AfxUniSinkSecond");
  // The first class went with its window.
  UniObject again(UniObjectNames{u"UniSinkFirst", u"1"});
  EXPECT_TRUE(again.sink()->IsValid());
}

// The dispatcher always asks for class "a" and window "b", so "Afxa" is registered once per
// process and a second dispatcher gets a null sink.
TEST(CEventDispatcherTest, OnlyTheFirstDispatcherOfAProcessGetsAWindow) {
  // In a process of its own: the task runner's dispatcher would hold the class otherwise.
  KOR_IN_FRESH_PROCESS({
    std::vector<std::pair<WPARAM, LPARAM>> handled;
    std::thread::id handledOn;
    auto first = boost::make_shared<CEventDispatcher>([&](UINT message, WPARAM w, LPARAM l) {
      // Only TaskDoneMessage may reach the handler; the WM_USER post below must be dropped.
      EXPECT_EQ(message, TaskDoneMessage);
      handled.emplace_back(w, l);
      // Records the thread so the test can check the handler ran on the pumping thread and not on
      // the posting one.
      handledOn = std::this_thread::get_id();
    });
    int secondCalls = 0;
    auto second =
        boost::make_shared<CEventDispatcher>([&](UINT, WPARAM, LPARAM) { ++secondCalls; });
    EXPECT_EQ(first->className(), u"Afxa");
    EXPECT_EQ(first->windowName(), u"b");
    EXPECT_TRUE(first->sink()->IsValid());
    EXPECT_FALSE(second->sink()->IsValid());

    std::thread([&] {
      // Posted from another thread, but handled only when the main thread pumps its messages.
      first->sink()->Post(TaskDoneMessage, 301, -5);
      first->sink()->Post(platform::WM_USER, 1, 1);  // not in the message map
      // Goes through the null sink and is dropped, so secondCalls stays at zero.
      second->sink()->Post(TaskDoneMessage, 302, 0);
    }).join();
    EXPECT_TRUE(test::PumpUntil([&] { return !handled.empty(); }));
    platform::PumpMessages();
    EXPECT_EQ(handled, (std::vector<std::pair<WPARAM, LPARAM>>{{301, -5}}));
    EXPECT_EQ(handledOn, std::this_thread::get_id());
    EXPECT_EQ(secondCalls, 0);
  });
}

// Posting succeeds; the empty handler fails only when the message is dispatched, where calling an
// empty boost::function throws bad_function_call.
TEST(CEventDispatcherTest, AnEmptyHandlerIsAProgrammingError) {
  KOR_IN_FRESH_PROCESS({
    auto dispatcher = boost::make_shared<CEventDispatcher>(CEventDispatcher::Handler());
    dispatcher->sink()->Post(TaskDoneMessage, 1, 0);
    EXPECT_THROW(platform::PumpMessages(), boost::bad_function_call);
  });
}

}  // namespace
}  // namespace kor::msgs
