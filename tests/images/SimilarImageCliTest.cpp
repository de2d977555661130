// veltrosa-cli with the similar-images method: --method similar-image finds the copies,
// --autocheck lower-resolution keeps the largest picture, and the JSON list carries each
// picture's width and height.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "TestPictures.h"
#include "testkit/TempHome.h"

using namespace testpics;
namespace fs = std::filesystem;

namespace {

std::string Quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs the program with the arguments; stdout into `out`, the exit status returned.
int RunCli(const std::string& args, const fs::path& outFile, std::string& out) {
  const char* dir = std::getenv("VELTROSA_BUILD_DIR");
  std::string command;
  for (const std::string& word : testkit::BuiltProgramCommand(std::string(dir ? dir : ".") + "/src/cli/veltrosa-cli"))
    command += Quoted(word) + " ";
  command += args + " > " + Quoted(outFile.string()) + " 2>&1";
  const int status = std::system(command.c_str());
  out = testkit::ReadFileBytes(outFile);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The object of one file in the JSON list (from its "name" to its closing brace).
std::string FileEntry(const std::string& json, const std::string& name) {
  const std::size_t at = json.find("\"name\": \"" + name + "\"");
  if (at == std::string::npos) return {};
  return json.substr(at, json.find('}', at) - at);
}

TEST(SimilarImageCli, MethodRuleAndJsonSizes) {
  testkit::TempDir dir, scratch;
  const TRgb photo = MakePhoto(11, 640, 480);
  dir.write("pics/big.jpg", EncodeJpeg(photo, 90));
  dir.write("pics/small.png", EncodePng(Resize(photo, 320, 240)));
  dir.write("pics/other.jpg", EncodeJpeg(MakePhoto(12, 640, 480), 90));
  std::string out;
  const int status = RunCli("scan --method similar-image --autocheck lower-resolution --format json --list " +
                                Quoted((dir.path() / "pics").string()),
                            scratch.path() / "out.txt", out);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("\"method\": \"similar-image\""), std::string::npos) << out;
  const std::string big = FileEntry(out, "big.jpg"), small = FileEntry(out, "small.png");
  EXPECT_NE(big.find("\"width\": 640, \"height\": 480, \"checked\": false"), std::string::npos) << out;
  EXPECT_NE(small.find("\"width\": 320, \"height\": 240, \"checked\": true"), std::string::npos) << out;
  EXPECT_EQ(FileEntry(out, "other.jpg"), "");
  // The rule by number, and the rule list's end.
  EXPECT_EQ(RunCli("scan --method similar-image --autocheck 9 " + Quoted((dir.path() / "pics").string()),
                   scratch.path() / "out.txt", out), 0) << out;
  EXPECT_EQ(RunCli("scan --autocheck 10 " + Quoted((dir.path() / "pics").string()),
                   scratch.path() / "out.txt", out), 2) << out;
}

}  // namespace
