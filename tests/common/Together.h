#pragma once
// Several processes doing one thing at the same moment, as the programs of one user do with
// their shared files.

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <vector>

namespace kor::test {

// Forks `count` children. Each runs prepare(index), which sets up (reads its files, as a program
// does when it starts) and returns what to do; once every child is ready, all are let go at
// once and each ends with the exit code that action returns (through _exit: no exit-time saves
// of the parent's objects run in a child). Returns the children's exit codes in index order;
// -1 for a child that did not exit normally.
inline std::vector<int> RunTogether(int count,
                                    const std::function<std::function<int()>(int)>& prepare) {
  // Each child says it is ready on a pipe of its own: a child that dies while it prepares closes
  // its end, so the parent sees the end of that pipe instead of waiting for ever.
  int go[2];
  if (::pipe(go) != 0) return std::vector<int>(count, -1);
  std::vector<pid_t> children;
  std::vector<int> readiness;
  for (int index = 0; index < count; ++index) {
    int ready[2];
    if (::pipe(ready) != 0) break;
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(ready[0]);
      ::close(go[1]);
      const std::function<int()> action = prepare(index);
      char byte = 1;
      if (::write(ready[1], &byte, 1) != 1 || ::read(go[0], &byte, 1) != 1) ::_exit(120);
      ::_exit(action());
    }
    ::close(ready[1]);
    children.push_back(child);
    readiness.push_back(ready[0]);
  }
  ::close(go[0]);
  for (int fd : readiness) {
    char byte = 0;
    while (::read(fd, &byte, 1) < 0 && errno == EINTR) {
    }
    ::close(fd);
  }
  // Every child is ready or gone: let the others go (a child left waiting sees the byte or the
  // end of the pipe, and ends either way).
  const std::vector<char> bytes(children.size(), 1);
  (void)!::write(go[1], bytes.data(), bytes.size());
  ::close(go[1]);
  std::vector<int> codes;
  for (pid_t child : children) {
    int status = 0;
    const bool exited = child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status);
    codes.push_back(exited ? WEXITSTATUS(status) : -1);
  }
  codes.resize(static_cast<std::size_t>(count), -1);
  return codes;
}

}  // namespace kor::test
