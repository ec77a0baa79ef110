#pragma once
// The terminology's process-wide object, defined by the composition root in the load order: the
// provider slot, empty at load. While it lives, setting the application identity rebuilds the
// provider (BuildTerminology); at unload it takes the provider out of the base library and
// destroys it.

#include <memory>

#include "vfutils/localisation/Terminology.h"

namespace kor::detail {

struct TerminologySlot {
  TerminologySlot();
  ~TerminologySlot();
  TerminologySlot(const TerminologySlot&) = delete;
  TerminologySlot& operator=(const TerminologySlot&) = delete;

  std::unique_ptr<Terminology> provider;
};

// 7. The terminology provider slot.
extern TerminologySlot gTerminologyProvider;

}  // namespace kor::detail
