#pragma once
// The one result type of our own interfaces (importers, loaders, savers, the tool's helpers):
// either a value or a message that says what went wrong with which input. Exported operations
// whose signatures the system fixes keep their own shapes; everything new returns this.
//
//   kor::Result<Image> LoadIt(...) {
//     if (bad) return kor::Fail("line 3: not a number");
//     return img;
//   }
//   auto r = LoadIt(...);
//   if (!r) print(r.error()); else use(*r);
//
// A reader's failure also carries its kind (ReadError.h: absent, not a regular file, too large,
// ...), so that a caller tells "no file yet" from "a file that does not read" without looking at
// the file again; every other failure's reason() is ReadError::kNone.

#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "korutils/Export.h"
#include "korutils/ReadError.h"

namespace kor {

// A failure on its way into a Result of any type.
struct KORUTILS_EXPORT Failure {
  std::string message;
  ReadError reason = ReadError::kNone;
};

inline Failure Fail(std::string message) {
  return Failure{std::move(message)};
}

// A reader's failure: its kind and the reason in words (ReadError.h).
inline Failure Fail(ReadError reason, std::string message) {
  return Failure{std::move(message), reason};
}

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit on purpose
  Result(Failure failure)                        // NOLINT
      : error_(std::move(failure.message)), reason_(failure.reason) {}
  template <class U, std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                          !std::is_same_v<std::decay_t<U>, T> &&
                                          !std::is_same_v<std::decay_t<U>, Failure>,
                                      int> = 0>
  Result(U&& value) : value_(T(std::forward<U>(value))) {}  // NOLINT

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }

  // Only on success.
  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  T& operator*() & { return *value_; }
  const T& operator*() const& { return *value_; }
  T&& operator*() && { return std::move(*value_); }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }

  // Only on failure: what went wrong, with which input.
  const std::string& error() const { return error_; }
  // Only on failure: the kind of a reader's failure, else ReadError::kNone.
  ReadError reason() const { return reason_; }
  // The failure again, to pass on as the failure of a Result of another type.
  Failure failure() const { return Failure{error_, reason_}; }

  // A success holding a value equal to `value` (as a std::optional compares).
  template <class U>
  friend bool operator==(const Result& result, const U& value) {
    return result.ok() && *result == value;
  }

 private:
  std::optional<T> value_;
  std::string error_;
  ReadError reason_ = ReadError::kNone;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Failure failure)  // NOLINT
      : ok_(false), error_(std::move(failure.message)), reason_(failure.reason) {}

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const std::string& error() const { return error_; }
  ReadError reason() const { return reason_; }
  Failure failure() const { return Failure{error_, reason_}; }

 private:
  bool ok_ = true;
  std::string error_;
  ReadError reason_ = ReadError::kNone;
};

using Status = Result<void>;

}  // namespace kor
