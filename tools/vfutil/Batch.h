#pragma once
// A unit command over many values: one value a line in, one result a line out.
//
// Every line of the input is one value (a trailing CR dropped, a last line without a line break
// included). Its result goes to the output as a line; a value that does not read leaves an empty
// line there, so that the output keeps a line per input line, and its reason goes to the error
// stream as "vfutil: line N: REASON". Output is gathered and written in large pieces, not a line
// at a time; the run stops at the first piece that cannot be written.

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "korutils/Result.h"

namespace vfutil {

struct BatchCounts {
  std::size_t lines = 0;   // values read
  std::size_t failed = 0;  // of them, those that did not read
};

// The work on one value: its result text, or the reason it does not read.
using BatchValue = std::function<kor::Result<std::string>(std::string_view)>;

// Runs `value` over the lines of `in`, writing to `out` and `errors`. A failure is the input
// that cannot be read or the output that cannot be written, with the system's reason.
kor::Result<BatchCounts> RunBatch(std::FILE* in, std::FILE* out, std::FILE* errors,
                                  const BatchValue& value);

}  // namespace vfutil
