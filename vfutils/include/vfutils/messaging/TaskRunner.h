#pragma once
// Background tasks whose end is reported on the user-interface thread.
//
// RunTask runs `work` on a thread of its own; when it returns r, the task's thread posts
// TaskDoneMessage to the task dispatcher's window, and the thread that made the dispatcher (the
// first caller of RunTask: the user-interface thread, which pumps its messages) calls
// onFailure(r) when r is not 0, else onSuccess(). Empty callables are skipped; an empty work
// completes with 0.
//
// `work` may wait at Boost.Thread interruption points (boost::this_thread::sleep_for,
// interruption_point(), condition waits); InterruptTask makes the next one throw
// boost::thread_interrupted, and the task reports TaskInterruptedResult. `work` must let no other
// exception escape.
//
// Every function here is for the user-interface thread only. Ids count from 301 in a process.
// The dispatcher's window class ("Afxa") exists once per process: if something else holds it,
// completions are lost and tasks stay known until JoinTask or JoinAllTasks.
// Joining blocks the calling thread (and its messages) until the task's thread has ended.

#include <boost/function.hpp>

#include <cstdint>

#include "vfutils/Export.h"

namespace kor::thread {

// The result of an interrupted task, 0x80000001.
inline constexpr std::int32_t TaskInterruptedResult = -2147483647;

using TaskWork = boost::function<std::int32_t()>;
using TaskSuccess = boost::function<void()>;
using TaskFailure = boost::function<void(std::int32_t result)>;

// Starts the task and returns its id. The first call makes the dispatcher on the calling thread.
VFUTILS_EXPORT std::int32_t RunTask(TaskWork work, TaskSuccess onSuccess, TaskFailure onFailure);
// Asks the task's thread to stop at its next interruption point; unknown ids are ignored.
VFUTILS_EXPORT void InterruptTask(std::int32_t id);
// Forgets the task (neither callable will run) and waits until its thread has ended; unknown ids
// are ignored.
VFUTILS_EXPORT void JoinTask(std::int32_t id);
// JoinTask on every task, smallest id first.
VFUTILS_EXPORT void JoinAllTasks();

}  // namespace kor::thread
