/*
 * Builds failed TResult values: Failure stores a caller's own message, and FromErrno composes
 * "what: system text" before handing it to Failure.
 */
#include "platform/Result.h"

#include <cerrno>
#include <cstring>

#include "platform/PathCodec.h"

std::u16string ErrnoMessage(int code) {
  char buffer[256];
  return DecodePath(::strerror_r(code, buffer, sizeof buffer));  // GNU form: thread-safe
}

TResult TResult::Failure(int code, std::u16string message) {
  TResult r;
  r.Code = code != 0 ? code : EIO;
  r.Message = std::move(message);
  return r;
}

TResult TResult::FromErrno(int code, std::u16string_view what) {
  std::u16string text(what);
  if (!text.empty()) text += u": ";
  // Zero reads as EIO here, matching the code Failure will store.
  text += ErrnoMessage(code != 0 ? code : EIO);
  return Failure(code, std::move(text));
}
