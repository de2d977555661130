// 64-bit file sizes and offsets also in 32-bit builds.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif
#include "cli/PerformCommand.h"

#include "cli/StopSignals.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stop_token>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include "checking/DeleteFilesUnit.h"
#include "cli/CliOutput.h"
#include "cli/ScanCommand.h"
#include "engine/DFinder.h"
#include "platform/FileHelpers.h"
#include "platform/FileIO.h"
#include "platform/OperationLock.h"
#include "platform/PathCodec.h"
#include "project/Project.h"
#include "project/SystemFolderGuard.h"

namespace veltrosa::cli {

namespace {

void ErrorLine(const std::string& text) { PrintError(text); }

// Text of the memo for a terminal: one line per line of the window text (CR LF), empty
// lines kept, control characters of file names escaped.
std::string Plain(const std::u16string& text) {
  const std::vector<std::string> parts = MessageParts(EncodePath(text));
  std::string out = parts.front();  // never empty: an empty text is one empty part
  for (std::size_t i = 1; i < parts.size(); ++i) out += '\n' + parts[i];
  return out;
}

// The run's host on the command line: messages to stdout, questions answered No (a script
// cannot be asked; both questions guard against a step the user did not ask for).
class CliHost final : public TDeleteFilesHost {
public:
  CliHost(bool progress, std::string verb)
      : progress_(progress), terminal_(isatty(STDERR_FILENO) == 1), verb_(std::move(verb)) {}
  ~CliHost() override { ClearLine(); }
  std::string refusal;
  void AddMessage(const std::u16string& line) override {
    ClearLine();
    const std::string text = Plain(line) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (progress_) std::fflush(stdout);
  }
  void SetProgress(int position, int maximum) override {
    position_ = position;
    if (maximum > 0) maximum_ = maximum;
  }
  // "Deleting 12 of 40 files (1.2 GiB): /path/name" on stderr; redrawn in place on a
  // terminal, else a line at most every few seconds.
  void StartFile(const std::u16string& path, std::int64_t size) override {
    bytes_ += size;
    if (!progress_) return;
    const auto now = std::chrono::steady_clock::now();
    if (!terminal_ && shown_ && now - last_ < std::chrono::seconds(5)) return;
    if (terminal_ && shown_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    shown_ = true;
    const std::string text = verb_ + " " + std::to_string(position_) + " of " +
                             Counted(maximum_, "file", "files") + " (" + SizeText(bytes_, false) +
                             "): " + EscapeControls(EncodePath(path));
    if (terminal_) {
      std::fprintf(stderr, "\r\033[K%s", text.c_str());
      lineOpen_ = true;
    } else {
      std::fprintf(stderr, "%s\n", text.c_str());
    }
    std::fflush(stderr);
  }

private:
  void ClearLine() {
    if (!lineOpen_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    lineOpen_ = false;
  }
  bool progress_, terminal_;
  std::string verb_;
  bool lineOpen_ = false, shown_ = false;
  int position_ = 0, maximum_ = 0;
  std::int64_t bytes_ = 0;
  std::chrono::steady_clock::time_point last_{};

public:
  bool Confirm(const std::u16string& /*text*/) override {
    refusal =
        "some checked files are on removable media or network file systems, where the trash may not "
        "take them; nothing was done (use 'delete' to delete them permanently)";
    return false;
  }
  bool Retry(const std::u16string& /*text*/) override {
    refusal = "the trash has no room for the checked files; nothing was done (empty the trash "
              "and retry)";
    return false;
  }
};

int CheckedCount(const TDFinder& finder) {
  int count = 0;
  for (const auto& group : finder.GroupList)
    for (const TDImage* record : *group)
      if (record->CheckState != csUnchecked) ++count;
  return count;
}

// The real path of a folder that may not exist yet: its nearest existing parent resolved,
// the rest appended; ends with '/'.
std::string RealFolderPath(const std::string& typed) {
  std::string path = typed;
  if (!path.starts_with('/')) {
    char* cwd = ::getcwd(nullptr, 0);
    path = std::string(cwd ? cwd : "") + "/" + path;
    std::free(cwd);
  }
  std::string rest;
  for (;;) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      std::string result = real;
      std::free(real);
      if (result.back() != '/') result += '/';
      return result + rest;
    }
    if (path.find('/') == std::string::npos || path == "/") return typed;
    rest = NamePart(path) + "/" + rest;
    path = ParentFolder(path);
  }
}

// A target inside a scanned folder is refused before it is made (the run checks again).
bool TargetOutsideFolders(const TDFinder& finder, const std::string& target) {
  const std::string real = RealFolderPath(target);
  for (const TFolderItem& item : finder.FolderList) {
    const std::string root = RealFolderPath(EncodePath(item.Folder));
    if (real.compare(0, root.size(), root) != 0) continue;
    ErrorLine("target '" + target + "' lies inside the scanned folder '" + EncodePath(item.Folder) +
              "'; choose a folder outside the scanned folders. Nothing was done.");
    return false;
  }
  return true;
}

// Move and copy need their target; a missing one is made only with --yes.
bool PrepareTarget(const PerformOptions& perform) {
  struct stat st {};
  if (::stat(perform.Target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    ErrorLine("target " + Quoted(perform.Target) + " is not a folder");
    return false;
  }
  if (perform.DryRun) return true;  // the rehearsal says it would create it
  if (!perform.Yes) {
    ErrorLine("target folder " + Quoted(perform.Target) + " does not exist (add --yes to create it)");
    return false;
  }
  if (const int code = ForceFolders(perform.Target).Code; code != 0) {
    ErrorLine("cannot create the target folder " + Quoted(perform.Target) + ": " +
              FileOperationErrorText(code));
    return false;
  }
  return true;
}

// After deletes and moves, groups whose files are all gone are dropped from the result.
void DropEmptyGroups(TDFinder& finder) {
  auto& groups = finder.GroupList;
  groups.erase(std::remove_if(groups.begin(), groups.end(), [](const auto& g) { return g->empty(); }),
               groups.end());
}


// The project is written back after the run: it must be writable before any file is touched.
bool CanRewrite(const std::string& project) {
  std::string resolved, offending;
  if (const int code = ResolveWriteTarget(project, resolved, offending).Code; code != 0) {
    ErrorLine("cannot write the project back: " + WriteTargetRefusal(code, offending) +
              " Nothing was done.");
    return false;
  }
  const std::string folder = ParentFolder(resolved);
  const bool writable = ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0 &&
                        (::faccessat(AT_FDCWD, resolved.c_str(), F_OK, AT_EACCESS) != 0 ||
                         ::faccessat(AT_FDCWD, resolved.c_str(), W_OK, AT_EACCESS) == 0);
  if (!writable) {
    ErrorLine("cannot write the project back to '" + project + "': " + FileOperationErrorText(errno) +
              "; nothing was done (make the project and its folder writable)");
    return false;
  }
  return true;
}

// Runs of one user take turns (TOperationLock), from the first check to the last act: waits
// for a running one, or with --no-wait refuses. A rehearsal changes nothing and neither waits
// nor locks. Returns -1 when the run may go on, else the exit status of the refusal.
int TakeOperationLock(TOperationLock& lock, const PerformOptions& perform) {
  if (perform.DryRun) return -1;
  // A stop signal that came before (or comes while waiting) ends the wait; the run then
  // starts stopped as well (StopOnSignals).
  const auto stop = [] { return StopSignal() != 0; };
  bool waited = false;
  const auto waiting = [&waited] {
    waited = true;
    std::fprintf(stderr, "veltrosa-cli: %s (Ctrl-C stops)\n", kOperationWaitText);
    std::fflush(stderr);
  };
  switch (lock.Acquire(!perform.NoWait, stop, waiting)) {
    case TLockOutcome::Taken:
      return -1;
    case TLockOutcome::Busy:
      ErrorLine("another Veltrosa file operation is running; nothing was done (run again when "
                "it has finished, or leave out --no-wait to wait for it)");
      return 1;
    case TLockOutcome::Stopped:
      ErrorLine(waited ? "stopped while waiting for another Veltrosa file operation; nothing was done"
                       : "stopped before any file was touched");
      return StopSignal() != 0 ? StopExitStatus() : 130;
    case TLockOutcome::Failed:
      break;
  }
  ErrorLine(lock.FailureText());
  return 1;
}

}  // namespace

int PerformOnResult(TDFinder& finder, const PerformOptions& perform, int findMode, double similarity,
                    bool fromProject, bool& changed) {
  changed = false;
  const int action = static_cast<int>(perform.Action);
  if (action < 0 || action >= kPerformActionCount) {
    ErrorLine("no file operation given");
    return 2;
  }
  if (const std::string refusal = InexactRefusal(perform, findMode, similarity); !refusal.empty()) {
    ErrorLine(refusal);
    return 2;
  }
  const int checked = CheckedCount(finder);
  if (checked == 0) {
    std::printf("No checked files: nothing to do.\n");
    return 0;
  }
  const std::u16string whole = finder.FullyCheckedGroups();
  if (!whole.empty() && perform.Action != PerformAction::Copy)
    PrintWarning("in these groups all files are checked: " + EncodePath(whole));
  const bool needsTarget = perform.Action == PerformAction::Move || perform.Action == PerformAction::Copy;
  if (needsTarget && (!TargetOutsideFolders(finder, perform.Target) || !PrepareTarget(perform)))
    return 1;

  TDeleteFilesOptions options;
  options.OperationName = PerformOperationName(action);
  options.PerformAction = action;
  options.MoveToFolder = DecodePath(perform.Target);
  options.KeepFolderStructure = perform.KeepFolderStructure;
  options.DeleteEmptyFolders = perform.DeleteEmptyFolders;
  options.Priority = 3;  // normal
  options.FindMode = findMode;
  options.CheckEntries = fromProject;
  options.DryRun = perform.DryRun;

  static const char* const kVerbs[] = {"Trashing", "Deleting", "Moving", "Copying", "Linking",
                                       "Linking", "Reflinking"};
  // With the protection on, the checked files of a project in system folders are left alone
  // and stay checked; they count as files not handled.
  const TSystemFilesAside aside(finder, fromProject && perform.ProtectSystem, [](const TDImage& file) {
    std::printf("Skipped, in a protected system folder (--no-protect acts on it): %s\n",
                EscapeControls(EncodePath(file.GetFullName())).c_str());
  });
  CliHost host(perform.Progress, std::string(perform.DryRun ? "Checking" : kVerbs[action]));
  // The run's stop: requested by SIGINT/SIGTERM; a signal that came before the run stops it
  // at once.
  std::stop_source stop;
  const StopOnSignals watch(stop);
  TDeleteFilesRun run(finder, options, host, stop.get_token());
  const TRunOutcome outcome = run.RunOperation();
  std::fflush(stdout);
  switch (outcome) {
    case TRunOutcome::Refused:
      ErrorLine(host.refusal);
      return 1;
    case TRunOutcome::EndedEarly:
      ErrorLine("nothing was done (see the message above)");
      return 1;
    default:
      break;
  }
  static const char* const kDone[] = {"moved to the trash", "deleted", "moved", "copied",
                                      "replaced by symbolic links", "replaced by hard links",
                                      "replaced by copies sharing the kept files' blocks"};
  if (perform.DryRun) {
    std::printf("Dry run: %d of %s would be %s; nothing was changed.\n", run.Processed(),
                Counted(checked, "checked file", "checked files").c_str(), kDone[action]);
  } else {
    std::printf("%d of %s %s.\n", run.Processed(),
                Counted(checked, "checked file", "checked files").c_str(), kDone[action]);
    // What the run gave back: the data whose last name went (data that another name, in the
    // result or not, still holds counts for nothing).
    if (perform.Action != PerformAction::Copy)
      std::printf("Freed %s.\n", SizeText(run.FreedBytes(), perform.ExactBytes).c_str());
  }
  std::fflush(stdout);
  if (perform.Action != PerformAction::Copy && !perform.DryRun) {
    DropEmptyGroups(finder);
    changed = true;  // files were handled, or vanished files left the result
  }
  if (const int failed = run.Failed() + aside.Count(); failed > 0) {
    if (perform.DryRun)
      ErrorLine(std::to_string(failed) + " of " + Counted(checked, "checked file", "checked files") +
                " would be skipped (see the reasons above)");
    else
      ErrorLine(std::to_string(failed) + " of " + Counted(checked, "checked file", "checked files") +
                " could not be handled; " + (failed == 1 ? "it stays" : "they stay") + " checked");
    return 1;
  }
  if (outcome == TRunOutcome::Aborted) {
    ErrorLine("stopped: the files not handled yet stay checked");
    return StopSignal() != 0 ? StopExitStatus() : 130;
  }
  return 0;
}

int RunScanPerform(TDFinder& finder, const CliOptions& options) {
  TOperationLock lock;
  if (const int refused = TakeOperationLock(lock, options.Perform); refused >= 0) return refused;
  bool changed = false;
  return PerformOnResult(finder, options.Perform, options.FindMode, options.Similarity, false, changed);
}

int RunPerformProjectCommand(const CliOptions& options) {
  // Held from reading the project to writing it back: a run that waited reads what the run
  // before it left.
  TOperationLock lock;
  if (const int refused = TakeOperationLock(lock, options.Perform); refused >= 0) return refused;
  TDFinder finder;
  TProject project(finder);
  if (const TResult opened = project.Open(DecodePath(options.ProjectFile)); !opened) {
    ErrorLine(EncodePath(opened.Message));
    return 1;
  }
  // Reading a big project takes a while: a stop meanwhile ends the command before any act.
  if (StopSignal() != 0) {
    ErrorLine("stopped before any file was touched");
    return StopExitStatus();
  }
  if (const std::string refusal = InexactRefusal(options.Perform, project.Settings.FindMode,
                                                    project.Settings.Similarity);
      !refusal.empty()) {
    ErrorLine(refusal);
    return 2;
  }
  if (!options.Perform.DryRun && !CanRewrite(options.ProjectFile)) return 1;
  bool changed = false;
  int status = PerformOnResult(finder, options.Perform, project.Settings.FindMode,
                               project.Settings.Similarity, true, changed);
  if (changed) {
    // The files are gone whatever happens next: the project must not list them any more.
    if (const TResult saved = project.Save(); !saved) {
      ErrorLine(EncodePath(saved.Message));
      return 1;
    }
    project.Modified = false;
  }
  return status;
}

}  // namespace veltrosa::cli
