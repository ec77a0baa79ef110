#include <cstdio>

#include "korutils/KorString.h"
#include "vfutils/frame/ApplicationIdentity.h"

int main() {
  kor::SetApplicationIdentity(kor::kProgramLayout, 42);
  const kor::KorString text = kor::KorString::Format("kind %u variant %lld", kor::ProgramKind(),
                                                     static_cast<long long>(kor::ProgramVariant()));
  std::puts(text.ToUtf8().c_str());
  return 0;
}
