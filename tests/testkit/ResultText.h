#pragma once
// For tests that check a result's message after the call: the message goes into a variable
// of the test's own, and the answer is whether the call succeeded.
//   ASSERT_TRUE(testkit::Ok(project.SaveAs(path), error)) << ToUtf8(error);
#include <string>

#include "platform/Result.h"

namespace testkit {

inline bool Ok(const TResult& result, std::u16string& message) {
  message = result.Message;
  return result.ok();
}

}  // namespace testkit
