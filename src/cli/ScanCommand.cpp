#include "cli/ScanCommand.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "checking/AutoCheck.h"
#include "checking/CheckTotals.h"
#include "cli/CliOutput.h"
#include "cli/PerformCommand.h"
#include "cli/ProgressDisplay.h"
#include "cli/StopSignals.h"
#include "cli/GroupListing.h"
#include "engine/DFinder.h"
#include "engine/Filter.h"
#include "engine/FindFile.h"
#include "platform/FileHelpers.h"
#include "platform/FileIO.h"
#include "platform/PathCodec.h"
#include "project/Export.h"
#include "project/Project.h"

namespace veltrosa::cli {

namespace {

// The folder as the kernel resolves it (links and ".." followed, as `realpath`), ending with
// '/', or an error naming the folder as typed.
bool CheckFolder(const std::string& typed, std::u16string& folder, std::string& error) {
  const auto fail = [&](int err) {
    error = "cannot scan " + Quoted(typed) + ": " + ErrnoText(err);
    return false;
  };
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(typed.c_str(), nullptr), &std::free);
  if (!real) return fail(errno);
  struct stat st {};
  if (stat(real.get(), &st) != 0) return fail(errno);
  if (!S_ISDIR(st.st_mode)) return fail(ENOTDIR);
  if (access(real.get(), R_OK | X_OK) != 0) return fail(errno);
  std::string path = real.get();
  if (!path.ends_with('/')) path += '/';
  folder = DecodePath(path);
  return true;
}

// The export targets that can be written, checked before the scan so a long scan does not
// end in "cannot write". A target whose folder is missing or not writable is reported at once
// and left out; the others are still written after the scan.
struct ExportPlan {
  std::u16string Writable;              // ';'-separated list of the good targets
  std::vector<std::string> JsonTargets; // .json targets, written here (paths expanded)
  bool CsvToStdout = false;             // a target "-": CSV on standard output
  std::vector<std::string> Problems;    // one error line per target left out
};

// A target list item that reads back as exactly `item` (quoted when it holds ';' or '"').
std::u16string ListItem(const std::u16string& item) {
  if (item.find_first_of(u";\"") == std::u16string::npos) return item;
  std::u16string quoted = u"\"";
  for (char16_t c : item) {
    if (c == u'"') quoted += u'"';
    quoted += c;
  }
  return quoted + u"\"";
}

void PlanExportTargets(const std::string& list, ExportPlan& plan) {
  for (const std::u16string& item : ParseTargetList(DecodePath(list))) {
    if (item == u"-") {
      plan.CsvToStdout = true;
      continue;
    }
    const bool json = item.ends_with(u".json");
    if (!json && ExportKindOf(item) == TExportKind::None) {
      PrintWarning("export target " + Quoted(Narrow(item)) +
                   " will be skipped: its name must end in .csv, .xml, .json or .vltr");
      continue;
    }
    std::string path = Narrow(ExpandDateTimePlaceholders(item));
    const std::string dir = FolderPart(path);
    int err = 0;
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      err = EISDIR;
    else if (stat(dir.c_str(), &st) != 0)
      err = errno;
    else if (!S_ISDIR(st.st_mode))
      err = ENOTDIR;
    else if (access(dir.c_str(), W_OK | X_OK) != 0)
      err = errno;
    if (err) {
      plan.Problems.push_back("cannot export to " + Quoted(path) + ": " + ErrnoText(err));
      continue;
    }
    if (json) {
      plan.JsonTargets.push_back(path);
      continue;
    }
    if (!plan.Writable.empty()) plan.Writable += u';';
    plan.Writable += ListItem(item);
  }
}

// Writes the JSON export to path (replacing it atomically, as the other exports are); an
// error text, or empty.
std::string WriteJsonFile(const TDFinder& finder, int findMode, const std::string& path) {
  const TResult written = ReplaceFile(path, [&](int fd) {
    // The listing comes in small pieces: gather them into large writes.
    constexpr std::size_t kChunk = 1 << 16;
    std::string pending;
    int error = 0;
    const auto flush = [&] {
      if (error == 0) error = WriteAll(fd, pending);
      pending.clear();
      return error == 0;
    };
    WriteJson(finder, findMode, [&](std::string_view text) {
      pending += text;
      return pending.size() < kChunk || flush();
    });
    flush();
    return error;
  });
  if (written) return {};
  return "cannot export to " + Quoted(path) + ": " + Narrow(written.Message);
}

// The filter of the command line in the form the walker applies.
std::shared_ptr<const TFilter> FilterOf(const FilterOptions& f, const std::vector<std::u16string>& folders) {
  if (!f.Any) return nullptr;
  auto filter = std::make_shared<TFilter>();
  filter->Enabled = true;
  filter->Mode = f.IncludeOnly ? 1 : 0;
  const auto joined = [](const std::vector<std::string>& items, const char* prefix) {
    std::u16string text;
    for (const auto& item : items) {
      std::u16string word = DecodePath(prefix + item);
      if (word.find_first_of(u"|\"") != std::u16string::npos) {
        std::u16string quoted = u"\"";
        for (char16_t c : word) {
          if (c == u'"') quoted += u'"';
          quoted += c;
        }
        word = quoted + u"\"";
      }
      if (!text.empty()) text += u'|';
      text += word;
    }
    return text;
  };
  filter->SetExtensionsText(joined(f.Extensions, "*."));
  filter->Folders = folders;
  filter->FolderNamesOn = !f.FolderWords.empty();
  filter->SetFolderWordsText(joined(f.FolderWords, ""));
  filter->FileNamesOn = !f.NameWords.empty();
  filter->SetFileWordsText(joined(f.NameWords, ""));
  filter->SmallerOn = f.SmallerThan >= 0;
  filter->SmallerSize = std::max<std::int64_t>(f.SmallerThan, 0);
  filter->SmallerUnit = 0;
  filter->BiggerOn = f.BiggerThan >= 0;
  filter->BiggerSize = std::max<std::int64_t>(f.BiggerThan, 0);
  filter->BiggerUnit = 0;
  filter->OlderOn = !f.OlderThan.empty();
  filter->OlderDate = f.OlderDate;
  filter->OlderDateKind = static_cast<std::uint8_t>(f.DateKind);
  filter->NewerOn = !f.NewerThan.empty();
  filter->NewerDate = f.NewerDate;
  filter->NewerDateKind = static_cast<std::uint8_t>(f.DateKind);
  return filter;
}

TScanOptions ScanOptionsOf(const CliOptions& o) {
  TScanOptions s;
  s.FindMode = o.FindMode;
  // Similar images default to 90 %: the fingerprints' own scale (10 of 64 bits may differ).
  s.Similarity = o.FindMode == fmSimilarImages && !o.SimilarityGiven ? 90.0 : o.Similarity;
  s.MatchRotatedImages = o.MatchRotatedImages;
  s.Recurse = o.Recurse;
  s.ScanEqualExtOnly = o.EqualExtOnly;
  s.TreatCopyXAsSameName = o.TreatCopyXAsSameName;
  s.DoNotCompareExt = o.DoNotCompareExt;
  s.SkipZeroFiles = !o.IncludeZero;
  s.ProtectSysFiles = o.ProtectSystem;
  s.EnableLog = false;
  s.Priority = 3;  // normal: a command-line run keeps the priority it was started with
  s.FollowFolderLinks = o.FollowLinks;
  s.UseCache = o.UseCache;
  s.Cache.Path = o.CacheFile;
  return s;
}

// Runs the scan on its own thread; this thread shows progress and watches for stop signals.
// Returns how the scan ended.
TScanOutcome RunScanWithProgress(TDFinder& finder, TFindFile& walker, const TScanOptions& options,
                                 bool showProgress) {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  TScanOutcome outcome;
  // The scan's stop: requested by SIGINT/SIGTERM while the scan runs.
  std::stop_source stop;
  const StopOnSignals watch(stop);
  std::thread scan([&] {
    outcome = finder.RunScan(walker, options, stop.get_token());
    std::lock_guard lock(m);
    done = true;
    cv.notify_one();
  });
  struct JoinOnExit {
    std::thread& thread;
    ~JoinOnExit() {
      if (thread.joinable()) thread.join();
    }
  } joinOnExit{scan};

  ProgressDisplay display(stderr, isatty(STDERR_FILENO) == 1);
  if (showProgress) display.Update({}, std::chrono::steady_clock::now());  // "Starting"
  int stopsNoted = 0;
  std::unique_lock lock(m);
  while (!done) {
    cv.wait_for(lock, std::chrono::milliseconds(100), [&] { return done; });
    if (const int stops = StopCount(); stops != 0) {
      if (showProgress && stops != stopsNoted)
        display.Note(stopsNoted == 0 ? "Stopping: the groups found so far are kept"
                                     : "Stopping at once: the groups found so far are kept");
      stopsNoted = stops;
    }
    if (showProgress && !done)
      display.Update({finder.Phase.load(std::memory_order_relaxed),
                      finder.Progress.load(std::memory_order_relaxed),
                      finder.FileCount.load(std::memory_order_relaxed),
                      finder.PairProgress.PairsDone.load(std::memory_order_relaxed),
                      finder.PairProgress.PairsTotal.load(std::memory_order_relaxed),
                      finder.PairProgress.GroupsFound.load(std::memory_order_relaxed)},
                     std::chrono::steady_clock::now());
  }
  lock.unlock();
  scan.join();
  if (showProgress) display.Finish();
  return outcome;
}

// What the scan left out, said after the summary line: the counts always (a scan that skipped
// something must not look like a plain "0 duplicate groups"), the paths with --verbose.
//   2 system folders not scanned (--no-protect scans them; --verbose lists them)
//   1 folder could not be read (--verbose lists it)
void ReportSkips(const TFindFile& walker, const TDFinder& finder, bool verbose,
                 const std::function<void(const std::string&)>& say) {
  std::vector<TSkippedPath> protectedFolders, pseudoFolders;
  for (const auto& f : walker.SkippedSystemFolders.Items())
    (walker.SkippedPseudoFolders.Contains(f) ? pseudoFolders : protectedFolders).push_back({f, 0});
  std::vector<TSkippedPath> unreadableFiles = walker.UnreadableFiles;
  unreadableFiles.insert(unreadableFiles.end(), finder.UnreadableFiles.begin(),
                         finder.UnreadableFiles.end());
  std::string text;
  const auto report = [&](const std::vector<TSkippedPath>& paths, const char* one,
                          const char* many, const char* what, const char* hint) {
    if (paths.empty()) return;
    const bool single = paths.size() == 1;
    std::string notes = hint;
    if (!verbose) notes += std::string(notes.empty() ? "" : "; ") + "--verbose lists " + (single ? "it" : "them");
    text += Counted(static_cast<long long>(paths.size()), one, many) + " " + what +
            (notes.empty() ? "" : " (" + notes + ")") + (verbose ? ":" : "") + "\n";
    if (!verbose) return;
    for (const auto& p : paths)
      text += "  " + EscapeControls(Narrow(p.Path)) + (p.Error ? ": " + ErrnoText(p.Error) : "") + "\n";
  };
  report(protectedFolders, "system folder", "system folders", "not scanned",
         protectedFolders.size() == 1 ? "--no-protect scans it" : "--no-protect scans them");
  report(pseudoFolders, "folder", "folders", "of kernel file systems (/proc, /sys, ...) not scanned", "");
  report(walker.UnreadableFolders, "folder", "folders", "could not be read", "");
  report(unreadableFiles, "file", "files", "could not be read", "");
  if (!text.empty()) say(text);
}

}  // namespace

ScanTotals CountTotals(const TDFinder& finder) {
  ScanTotals t;
  // Hard links share their data: every byte figure counts each device and inode once, and a
  // checked name whose data an unchecked name keeps frees nothing.
  struct Data {
    std::uint64_t device, inode;
    bool kept;
    bool operator==(const Data& o) const { return device == o.device && inode == o.inode; }
  };
  std::vector<Data> data;
  std::vector<std::size_t> slot;
  for (const auto& g : finder.GroupList) {
    if (!g || g->empty()) continue;
    ++t.Groups;
    data.clear();
    slot.clear();
    std::int64_t biggest = 0, sum = 0;
    for (const TDImage* f : *g) {
      ++t.Files;
      FileIdentity id;
      const bool known = IdentifyRecord(*f, id);
      const Data d {known ? id.device : 0, known ? id.inode : static_cast<std::uint64_t>(data.size()) + 1,
                    f->CheckState == csUnchecked};
      auto it = known ? std::find(data.begin(), data.end(), d) : data.end();
      if (it == data.end()) {
        data.push_back(d);
        sum += f->Size;
        biggest = std::max(biggest, f->Size);
        it = data.end() - 1;
      } else {
        it->kept = it->kept || d.kept;
      }
      slot.push_back(static_cast<std::size_t>(it - data.begin()));
      if (f->CheckState != csUnchecked) ++t.CheckedFiles;
    }
    t.DuplicateBytes += sum - biggest;
    std::vector<bool> counted(data.size(), false);
    std::size_t i = 0;
    for (const TDImage* f : *g) {
      const std::size_t s = slot[i++];
      if (f->CheckState == csUnchecked || data[s].kept || counted[s]) continue;
      counted[s] = true;
      t.CheckedBytes += f->Size;
    }
  }
  return t;
}

std::string SummaryLine(const ScanTotals& t, double seconds, bool withChecked, bool exactBytes) {
  char time[32];
  std::snprintf(time, sizeof time, "%.2f s", seconds);
  std::string line = Counted(t.Groups, "duplicate group", "duplicate groups") + ", " +
                     Counted(t.Files, "file", "files") + ", " +
                     SizeText(t.DuplicateBytes, exactBytes) + " in duplicates";
  if (withChecked)
    line += ", " + Counted(t.CheckedFiles, "file", "files") + " checked (" +
            SizeText(t.CheckedBytes, exactBytes) + ")";
  return line + ", " + time;
}

namespace {

// Sets a folder flag on DIR: the entry of a scanned folder of that name, or a new entry (DIR
// is then scanned too). False with an error text when DIR is no folder.
bool FlagFolder(TDFinder& finder, const std::string& typed, std::uint32_t flag, const char* option,
                std::string& error) {
  std::u16string folder;
  if (!CheckFolder(typed, folder, error)) {
    error = std::string(option) + ": " + error;
    return false;
  }
  for (TFolderItem& item : finder.FolderList)
    if (item.Folder == folder) {
      item.Flags |= flag;
      return true;
    }
  finder.FolderList.push_back({folder, flag});
  return true;
}

// The groups on standard output, as --list asks.
bool ListGroups(const TDFinder& finder, const CliOptions& o) {
  const ListSink out = [](std::string_view text) { return WriteOut(text); };
  switch (o.List) {
    case ListFormat::Text: return WriteTextList(finder, o.FindMode, o.ExactBytes, out);
    case ListFormat::Null: return WriteNullList(finder, out);
    case ListFormat::Json: return WriteJson(finder, o.FindMode, out);
    default: return true;
  }
}

}  // namespace

int RunScanCommand(const CliOptions& o) {
  const auto start = std::chrono::steady_clock::now();
  TDFinder finder;
  for (const std::string& typed : o.Folders) {
    std::u16string folder;
    std::string error;
    if (!CheckFolder(typed, folder, error)) {
      PrintError(error);
      return 1;
    }
    bool known = std::any_of(finder.FolderList.begin(), finder.FolderList.end(),
                             [&](const TFolderItem& f) { return f.Folder == folder; });
    if (!known) finder.FolderList.push_back({folder, 0});
  }
  for (const std::string& typed : o.KeepFolders) {
    std::string error;
    if (!FlagFolder(finder, typed, FolderFlagExcluded, "--keep", error)) {
      PrintError(error);
      return 1;
    }
  }
  for (const std::string& typed : o.NoSelfScanFolders) {
    std::string error;
    if (!FlagFolder(finder, typed, FolderFlagNoSelfScan, "--no-self-scan", error)) {
      PrintError(error);
      return 1;
    }
  }
  std::vector<std::u16string> filterFolders;
  for (const std::string& typed : o.Filter.Folders) {
    std::u16string folder;
    std::string error;
    if (!CheckFolder(typed, folder, error)) {
      PrintError("--filter-folder: " + error);
      return 1;
    }
    filterFolders.push_back(folder);
  }
  ExportPlan exports;
  for (const std::string& list : o.ExportLists) PlanExportTargets(list, exports);
  for (const auto& problem : exports.Problems)
    PrintWarning(problem + "; the other targets will be written after the scan");
  // Data on standard output (CSV, JSON, NUL-separated paths) leaves it to the data: the
  // summary and the notes go to stderr then.
  const bool dataOnStdout = exports.CsvToStdout || o.List == ListFormat::Null || o.List == ListFormat::Json;
  const auto say = [dataOnStdout](const std::string& text) {
    if (dataOnStdout)
      std::fputs(text.c_str(), stderr);
    else
      WriteOut(text);
  };

  // One set of options: what the scan runs with is what the exported project records.
  TScanOptions options = ScanOptionsOf(o);
  options.Filter = FilterOf(o.Filter, filterFolders);
  TFindFile walker;
  // A stop signal before the scan starts gives an empty result.
  TScanOutcome outcome;
  if (StopSignal() == 0) outcome = RunScanWithProgress(finder, walker, options, o.Progress);
  // The scan went on without the cache: said once, on stderr.
  if (!outcome.CacheWarning.empty()) PrintWarning(Narrow(outcome.CacheWarning));
  // A failed scan is incomplete: nothing is exported, checked or summed up as a result.
  if (outcome.End == TScanEnd::Failed) {
    PrintError("scan failed: " + Narrow(outcome.Error.Message));
    return 1;
  }
  const bool stopped = StopSignal() != 0;
  if (stopped) PrintWarning("scan stopped: the result holds the groups found until then");

  if (o.AutoCheckType >= 0) ApplyAutoCheck(finder, o.AutoCheckType, o.DateKind, nullptr, false);

  // Said again at the end, where a user of a long scan looks.
  for (const auto& problem : exports.Problems) PrintError(problem);
  int status = exports.Problems.empty() ? 0 : 1;
  if (!exports.Writable.empty()) {
    TProject project(finder);
    project.Settings.FindMode = options.FindMode;
    project.Settings.Similarity = static_cast<float>(options.Similarity);
    project.Settings.DoNotCompareExt = options.DoNotCompareExt;
    project.Settings.ScanEqualExtOnly = options.ScanEqualExtOnly;
    if (const TResult exported = ExportToTargets(project, exports.Writable); !exported) {
      PrintError(Narrow(exported.Message));
      status = 1;
    }
  }
  for (const std::string& path : exports.JsonTargets)
    if (const std::string error = WriteJsonFile(finder, o.FindMode, path); !error.empty()) {
      PrintError(error);
      status = 1;
    }
  if (exports.CsvToStdout) WriteOut(BuildCsvExport(finder));
  ListGroups(finder, o);
  if (o.List == ListFormat::Text && !finder.GroupList.empty()) WriteOut("\n");

  // The summary tells what the scan found and checked, also when --perform then removes files.
  const ScanTotals totals = CountTotals(finder);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (o.Perform.Action != PerformAction::None && status == 0 && !stopped)
    status = RunScanPerform(finder, o);
  say(SummaryLine(totals, seconds, o.AutoCheckType >= 0, o.ExactBytes) + "\n");
  ReportSkips(walker, finder, o.Verbose, say);
  if (int out = FinishOut(); out != 0 && status == 0) status = out;
  // A signal that came after the scan (during the exports or the summary) still counts.
  if (status == 0 && StopSignal() != 0) status = StopExitStatus();
  return status;
}

}  // namespace veltrosa::cli
