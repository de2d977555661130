#pragma once
// The outcome of an operation that can fail: an error code and a message for the person
// reading it. Code 0 is success; any other code is an errno value (or ECANCELED for work that
// was stopped). Modelled on a Result type: callers test ok(), pass the failure up unchanged
// or show Message. [[nodiscard]]: a result nobody looks at is a failure nobody hears of.
#include <string>
#include <string_view>
#include <utility>

struct [[nodiscard]] TResult {
  int Code = 0;
  std::u16string Message;

  bool ok() const { return Code == 0; }
  explicit operator bool() const { return ok(); }

  static TResult Success() { return {}; }
  // A failure with a message of the caller's own (code must not be 0; 0 becomes EIO).
  static TResult Failure(int code, std::u16string message);
  // A failure from an errno value: "what: <system text>" (just the system text when what is
  // empty).
  static TResult FromErrno(int code, std::u16string_view what = {});
};

// The system's text for an errno value, as UTF-16.
std::u16string ErrnoMessage(int code);
