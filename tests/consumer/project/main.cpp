#include <cstdio>

#include "korutils/KorString.h"
#include "vfutils/frame/ApplicationIdentity.h"

// Whatever the consumer's own settings, the library's interface compiles it as C++20 at least.
static_assert(__cplusplus >= 202002L, "the installed package does not ask for C++20");

int main() {
  kor::SetApplicationIdentity(kor::kProgramLayout, 42);
  const kor::KorString text = kor::KorString::Format("kind %u variant %lld", kor::ProgramKind(),
                                                     static_cast<long long>(kor::ProgramVariant()));
  std::puts(text.ToUtf8().c_str());
  return 0;
}
