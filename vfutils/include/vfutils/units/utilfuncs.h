#pragma once
// The module the system calls "utilfuncs" (its log-contract name): date and time format names,
// receiver names and build information. Each has a header of its own; this one includes them all
// for callers that take the module whole.

#include "vfutils/units/BuildInfo.h"
#include "vfutils/units/DateTimeFormats.h"
#include "vfutils/units/ReceiverNames.h"
