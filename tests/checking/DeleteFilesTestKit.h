#pragma once
// Fixture of the file operation tests: real files in a temporary folder, a scan result built
// from them (records with the files' real sizes and times, groups), and a host that records
// the messages and answers questions.
#include "checking/DeleteFilesUnit.h"
#include "engine/DFinder.h"
#include "engine/DImage.h"
#include "platform/FileTime.h"
#include "platform/PathCodec.h"
#include "testkit/TempHome.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <stop_token>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace deltest {

namespace fs = std::filesystem;

inline std::string S(const std::u16string& text) { return Utf16ToUtf8(text); }

class RecordingHost : public TDeleteFilesHost {
public:
  std::vector<std::string> lines;
  std::vector<std::string> questions;
  std::string status;
  bool answer = true;
  std::function<void(int call)> onProcess;  // called with 1, 2, 3... per ProcessMessages
  int processCalls = 0;

  void ClearMessages() override { lines.clear(); }
  void AddMessage(const std::u16string& line) override { lines.push_back(S(line)); }
  void SetStatus(const std::u16string& text) override { status = S(text); }
  void ProcessMessages() override {
    ++processCalls;
    if (onProcess) onProcess(processCalls);
  }
  bool Confirm(const std::u16string& text) override {
    questions.push_back(S(text));
    return answer;
  }
  bool Retry(const std::u16string& text) override {
    questions.push_back(S(text));
    return false;
  }

  bool Has(const std::string& line) const {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  bool HasPrefix(const std::string& prefix) const {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  }
  std::string All() const {
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    return text;
  }
};

class ResultFixture : public ::testing::Test {
protected:
  testkit::TempDir dir;
  TDFinder finder;
  RecordingHost host;
  std::stop_source stop;  // the runs' stop source

  ResultFixture() {
    finder.FolderList.push_back({DecodePath(Root()), 0});
  }

  std::string Root() const { return dir.path().string() + "/"; }
  std::string Path(const std::string& relative) const { return Root() + relative; }

  // Records made as a scan makes them: with the identity of their folder. False makes them
  // as a project file does, without one.
  bool scanned = true;

  // A record of an existing file, with its real size and times.
  TDImage* Record(const std::string& relative, bool checked) {
    const fs::path file = dir.path() / relative;
    struct statx sx {};
    EXPECT_EQ(::statx(AT_FDCWD, file.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &sx), 0);
    const auto ft = [](const struct statx_timestamp& t) {
      return TimespecToFileTime(timespec {static_cast<time_t>(t.tv_sec), static_cast<long>(t.tv_nsec)});
    };
    const std::u16string folderText = DecodePath(file.parent_path().string() + "/");
    struct stat folderStat {};
    EXPECT_EQ(::stat(file.parent_path().c_str(), &folderStat), 0);
    auto record = std::make_unique<TDImage>(
        scanned ? TSharedFolder(folderText, folderStat.st_dev, folderStat.st_ino) : TSharedFolder(folderText), false,
        DecodePath(file.filename().string()), static_cast<std::int64_t>(sx.stx_size),
        ft(sx.stx_mtime), ft(sx.stx_atime), ft(sx.stx_mtime));
    record->CheckState = checked ? csUserChecked : csUnchecked;
    finder.FileList.push_back(std::move(record));
    return finder.FileList.back().get();
  }

  // Writes the files and makes them one group; '*' before a name marks it checked.
  TDGroup& Group(const std::vector<std::string>& names, const std::string& content = "dup") {
    auto group = std::make_unique<TDGroup>();
    for (std::string name : names) {
      const bool checked = !name.empty() && name[0] == '*';
      if (checked) name.erase(0, 1);
      if (!fs::exists(dir.path() / name)) dir.write(name, content);
      TDImage* record = Record(name, checked);
      record->Group = group.get();
      group->push_back(record);
    }
    finder.GroupList.push_back(std::move(group));
    finder.GroupList.back()->GroupNumber = static_cast<std::int32_t>(finder.GroupList.size());
    finder.FileCount = static_cast<std::int32_t>(finder.FileList.size());
    return *finder.GroupList.back();
  }

  TRunOutcome Run(const std::u16string& operation, int performAction = 1,
                  const std::string& target = {}, bool keepStructure = true,
                  bool deleteEmptyFolders = false) {
    TDeleteFilesOptions options;
    options.OperationName = operation;
    options.PerformAction = performAction;
    options.MoveToFolder = DecodePath(target);
    options.KeepFolderStructure = keepStructure;
    options.DeleteEmptyFolders = deleteEmptyFolders;
    TDeleteFilesRun run(finder, options, host, stop.get_token());
    return run.RunOperation();
  }

  bool InResult(const std::string& relative) const {
    const std::u16string full = DecodePath(Path(relative));
    return std::any_of(finder.FileList.begin(), finder.FileList.end(),
                       [&](const auto& r) { return r->GetFullName() == full; });
  }
  const TDImage* Find(const std::string& relative) const {
    const std::u16string full = DecodePath(Path(relative));
    for (const auto& r : finder.FileList)
      if (r->GetFullName() == full) return r.get();
    return nullptr;
  }
  // Every record is in its group and every group member points back to it.
  void ExpectConsistent() const {
    for (const auto& group : finder.GroupList)
      for (const TDImage* r : *group) {
        EXPECT_EQ(r->Group, group.get());
        EXPECT_TRUE(std::any_of(finder.FileList.begin(), finder.FileList.end(),
                                [&](const auto& p) { return p.get() == r; }));
      }
    EXPECT_EQ(finder.FileCount.load(), static_cast<std::int32_t>(finder.FileList.size()));
  }
};

}  // namespace deltest
