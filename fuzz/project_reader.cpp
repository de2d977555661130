// Fuzz target of the project reader. Every input is read twice: as a project file image, and
// as the plain XML text of one (wrapped into an image first, so the fuzzer reaches the XML
// reader without having to learn the scramble). Whatever the reader accepts must save and
// read back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/PathCodec.h"
#include "project/Project.h"
#include "project/ProjectFormat.h"

namespace {

void CheckImage(std::string_view image) {
  TProjectContent content;
  if (const TResult parsed = ParseProjectFile(image, content); !parsed) {
    if (parsed.Message.empty()) std::abort();  // a refusal always says why
    return;
  }
  const TProjectSettings settings = content.Settings;
  TDFinder finder;
  InstallProjectContent(std::move(content), finder);
  const std::string saved = BuildProjectFile(finder, settings);
  TProjectContent again;
  if (!ParseProjectFile(saved, again)) std::abort();
  TDFinder reopened;
  InstallProjectContent(std::move(again), reopened);
  if (BuildProjectFile(reopened, settings) != saved) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckImage(bytes);
  CheckImage(BuildProjectImage(Utf8ToUtf16(bytes)));
  return 0;
}
