#pragma once
// The frame's entries of the log contract (see korutils/Log.h). The frame logs no failure of its
// own: loading and unloading write only the trace lines "init vfutils.dll" and
// "shutdown vfutils.dll" (see VfUtilsApp.h), and the application identity has nothing to fail.
// The table stays, empty, so that a search for the contract finds every module.

#include "korutils/Log.h"

namespace kor::logsite::VfUtilsApp {}  // namespace kor::logsite::VfUtilsApp
