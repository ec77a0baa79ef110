#include "vfutils/messaging/TaskRunner.h"

#include <pthread.h>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/thread.hpp>

#include <map>
#include <string>
#include <utility>

#include "korutils/Threads.h"
#include "vfutils/messaging/uni_sink.h"

namespace kor::thread {
namespace {

struct TaskRecord {
  TaskSuccess onSuccess;
  TaskFailure onFailure;
  boost::shared_ptr<boost::thread> thread;
};

using TaskTable = std::map<std::int32_t, TaskRecord>;

// The dispatcher's handler: completes a task on the dispatcher's thread.
struct gui_function_t {
  TaskTable* table;

  void operator()(msgs::UINT, msgs::WPARAM wParam, msgs::LPARAM lParam) const {
    const auto it = table->find(static_cast<std::int32_t>(wParam));
    if (it == table->end()) return;  // joined meanwhile
    // Out of the table before the callables run: they may start, join or interrupt tasks, this
    // one included.
    TaskRecord record = std::move(it->second);
    table->erase(it);
    // The task's thread has posted and is ending; it is joined even if a callable throws.
    struct Join {
      boost::shared_ptr<boost::thread>& thread;
      ~Join() {
        if (thread && thread->joinable()) thread->join();
      }
    } join{record.thread};
    const auto result = static_cast<std::int32_t>(lParam);
    if (lParam != 0) {
      if (record.onFailure) record.onFailure(result);
    } else if (record.onSuccess) {
      record.onSuccess();
    }
  }
};

TaskTable& Table() {
  static TaskTable table;
  return table;
}

// The dispatcher lives until the process ends; its window belongs to the thread that made it.
const boost::shared_ptr<msgs::CEventDispatcher>& Dispatcher() {
  static const boost::shared_ptr<msgs::CEventDispatcher> dispatcher =
      boost::make_shared<msgs::CEventDispatcher>(gui_function_t{&Table()});
  return dispatcher;
}

std::int32_t gLastTaskId = 300;

void Worker(const TaskWork& work, std::int32_t id,
            const boost::shared_ptr<msgs::WindowsEventSink>& sink) {
  std::int32_t result = 0;
  {
    const std::string name = "Task " + std::to_string(id);
    RegisterThread(pthread_self(), name.c_str());
    try {
      if (work) result = work();
    } catch (const boost::thread_interrupted&) {
      result = TaskInterruptedResult;
    }
    UnregisterThread(pthread_self());
  }
  if (sink)
    sink->Post(msgs::TaskDoneMessage, static_cast<msgs::WPARAM>(id),
               static_cast<msgs::LPARAM>(result));
}

}  // namespace

std::int32_t RunTask(TaskWork work, TaskSuccess onSuccess, TaskFailure onFailure) {
  TaskTable& table = Table();
  const boost::shared_ptr<msgs::CEventDispatcher>& dispatcher = Dispatcher();
  const std::int32_t id = ++gLastTaskId;
  boost::shared_ptr<msgs::WindowsEventSink> sink = dispatcher->sink();
  TaskRecord& record = table[id];
  record.onSuccess = std::move(onSuccess);
  record.onFailure = std::move(onFailure);
  try {
    record.thread = boost::make_shared<boost::thread>(
        [work = std::move(work), id, sink = std::move(sink)] { Worker(work, id, sink); });
  } catch (...) {
    table.erase(id);
    throw;
  }
  return id;
}

void InterruptTask(std::int32_t id) {
  TaskTable& table = Table();
  const auto it = table.find(id);
  if (it != table.end() && it->second.thread) it->second.thread->interrupt();
}

void JoinTask(std::int32_t id) {
  TaskTable& table = Table();
  const auto it = table.find(id);
  if (it == table.end()) return;
  // Out of the table before the wait and destroyed after it; nothing the callables' destructors
  // do can reach the record any more.
  auto node = table.extract(it);
  const boost::shared_ptr<boost::thread>& thread = node.mapped().thread;
  if (thread && thread->joinable()) thread->join();
}

void JoinAllTasks() {
  TaskTable& table = Table();
  while (!table.empty())
    JoinTask(table.begin()->first);
}

}  // namespace kor::thread
