#pragma once
// The log contract of the image library: every (module, line) pair it logs a failed check under.
// Loading and importing report what was wrong through their results and log nothing.

#include "korutils/Log.h"

namespace kor::logsite::VectorFormatEntities {

// RecordCount of a section whose byte size is not a multiple of the record size.
inline constexpr LogSite kRecordSize{"VectorFormatEntities", 123};

}  // namespace kor::logsite::VectorFormatEntities
