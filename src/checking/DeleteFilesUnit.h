#pragma once
// The file operation run behind "Perform": deletes the checked files (to the trash or for
// good), moves or copies them to a target folder, or replaces them by symbolic links to the
// first unchecked file of their group. The run is Qt-free: the operation window and
// veltrosa-cli drive the same code through TDeleteFilesHost.
//
// Files are handed to eight workers (links are made on the calling thread); a handed-over
// task is never dropped or cut short. Every action happens through the file's open folder:
// the folder the scan read (same device and inode), or for a result without those (a project
// file) a folder whose real path lies inside a folder of the list. A file is never acted on by
// a name that was checked before: it is first moved (aside, into the trash, to its target, or
// swapped with its link), then what was moved is checked and, when it is not the file the
// result describes or the kept copy changed meanwhile, it is put back. A file is only deleted, moved or replaced when it is
// still the file the result describes (same size and last-write time as recorded), and no
// existing file is ever overwritten: a name taken in the target gets "(1)", "(2)"...
// Nothing is ever done to the last copy: before a checked file is deleted, trashed, moved or
// linked, an unchecked file of its group (the kept copy) must still be there as scanned, and
// it must be another file (device and inode) than the checked one. A permanent delete or a
// link of a content-equal result first compares the two files byte for byte.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/FileDescriptor.h"
#include "platform/Result.h"

class TDFinder;
class TDImage;
class TDGroup;
struct TFileState;

// Operation names (also the window captions' base).
inline constexpr char16_t kOpDelete[] = u"Delete";
inline constexpr char16_t kOpMove[] = u"Move";
inline constexpr char16_t kOpCopy[] = u"Copy";
inline constexpr char16_t kOpSymLinks[] = u"Create Symbolic Links";
inline constexpr char16_t kOpHardLinks[] = u"Create Hard Links";
inline constexpr char16_t kOpReflinks[] = u"Create Reflinks";

// The operation name and the window caption of a "PerformAction" index: 0 trash, 1 delete,
// 2 move, 3 copy, 4 symbolic links, then 5 hard links and 6 reflinks (a copy that shares the
// kept file's blocks). Both deletes are "Delete" (PerformAction tells them apart).
inline constexpr int kPerformActionCount = 7;
std::u16string PerformOperationName(int performAction);
std::u16string PerformCaption(int performAction);

// The help page on move, delete and copy errors.
inline constexpr char16_t kFileErrorsHelpUrl[] = u"file://" VELTROSA_HELP_DIR "/file-errors.html";

// The options of one run, taken from the settings by the caller.
struct TDeleteFilesOptions {
  std::u16string OperationName = kOpDelete;  // kOpDelete, kOpMove, kOpCopy or one of the links
  int PerformAction = 0;                     // for "Delete": 0 to the trash, 1 permanently
  std::u16string MoveToFolder;               // target of "Move" and "Copy"
  bool KeepFolderStructure = true;
  bool DeleteEmptyFolders = false;
  int Priority = 3;                          // 0 Idle .. 5 Highest, for the workers
  int Workers = 8;
  // The method that made the result (fmBinaryEqual = 1: equal content). Irreversible actions
  // on an equal-content result compare the bytes with the kept copy first.
  int FindMode = 1;
  // For a result read from a project file: act only on groups whose entries are absolute,
  // normalised paths inside a folder of the folder list, with equal sizes where the method
  // means equal sizes. Other groups are reported and left alone.
  bool CheckEntries = false;
  // A rehearsal: every check runs (the kept copy, changes since the scan, the bytes where
  // they would be compared), each file that would be handled gets a "Would ..." line and each
  // skip its reason, but no file, folder or link is made, changed or removed and the result
  // stays as it is.
  bool DryRun = false;
};

// What the run asks of its window (or of the command line). Called on the run's thread only.
class TDeleteFilesHost {
public:
  virtual ~TDeleteFilesHost() = default;
  virtual void ClearMessages() {}
  // One line of the message memo.
  virtual void AddMessage(const std::u16string& line) = 0;
  virtual void SetStatus(const std::u16string& /*text*/) {}
  virtual void SetProgress(int /*position*/, int /*maximum*/) {}
  // The file handed over (or linked) now, with its size: for progress that names files.
  virtual void StartFile(const std::u16string& /*path*/, std::int64_t /*size*/) {}
  // Lets the window paint and see Stop (between groups and at the end).
  virtual void ProcessMessages() {}
  // A Yes/No question; true for Yes.
  virtual bool Confirm(const std::u16string& text) = 0;
  // A Retry/Cancel question; true for Retry.
  virtual bool Retry(const std::u16string& text) = 0;
};

// How a run ended.
enum class TRunOutcome {
  Refused,     // a preflight question was answered No/Cancel: nothing done, close the window
  EndedEarly,  // target missing or not enough space: the memo says why, nothing done
  Completed,   // every checked file was handed over
  Aborted,     // stopped: files not handed over stay checked
};

// Why the run left a file alone on purpose (a decision of the run, not a system error).
enum class TSkipReason : std::uint8_t {
  None,
  ChangedSinceScan,     // size or last-write time differs
  NoKeptCopy,           // no unchecked file of the group is left as scanned
  SameAsKept,           // the checked file is another name of the kept file
  ContentDiffers,       // the bytes differ from the kept copy
  BadEntry,             // a project entry outside the folder list
  DestinationIsSource,  // moving or copying onto itself
  OtherFileSystem,      // a hard link cannot reach the kept copy
  NoReflink,            // the filesystem cannot share the blocks
  FolderNotAsScanned,   // the folder is not the one the scan read
  OutsideFolderList,    // a project entry's real folder is outside the list
  ReplacedMeanwhile,    // the file changed while the run worked on it
  KeptChanged,          // the kept copy changed while the run worked
  OwnerDiffers,         // a link would join files of other owner/mode
  LinkInTarget,         // a symbolic link inside the target folder
  KeptItself,           // the kept file reached by another path
};

// What a step on one file came to: done, only planned (a rehearsal), left alone for a reason,
// or failed with a system error (Error.Code: an errno value or a trash code of Trash.h).
struct [[nodiscard]] TFileOutcome {
  enum class TKind : std::uint8_t { Done, Planned, Skipped, Failed };
  TKind Kind = TKind::Done;
  TSkipReason Reason = TSkipReason::None;  // when Skipped
  TResult Error;                           // when Failed

  // True when the file was handled (or the step passed): the next step may go on.
  bool ok() const { return Kind == TKind::Done; }
  bool skipped(TSkipReason reason) const { return Kind == TKind::Skipped && Reason == reason; }

  static TFileOutcome Done() { return {}; }
  static TFileOutcome Rehearsed() {
    TFileOutcome o;
    o.Kind = TKind::Planned;
    return o;
  }
  static TFileOutcome Skip(TSkipReason reason) {
    TFileOutcome o;
    o.Kind = TKind::Skipped;
    o.Reason = reason;
    return o;
  }
  // Done for a good result, else Failed carrying it.
  static TFileOutcome From(TResult result) {
    TFileOutcome o;
    if (!result.ok()) {
      o.Kind = TKind::Failed;
      o.Error = std::move(result);
    }
    return o;
  }
  // The answer of a call returning an errno value: 0 is Done.
  static TFileOutcome FromCall(int code) {
    return code == 0 ? Done() : From(TResult::FromErrno(code));
  }
};

// One file task of the workers.
struct TDeleteWorker {
  enum Kind : int { tkMove = 1, tkCopy = 2, tkDelete = 3 };
  std::string Source;       // native path
  std::string Destination;  // empty for deleting
  TFileDescriptor DestinationFolder;  // the open target folder of a move or copy
  std::string DestinationName;  // the last part of Destination
  int TaskKind = tkDelete;
  const TDImage* Record = nullptr;
  std::uint64_t ExpectedModifiedTime = 0;
  // The kept copy the action relies on (not for copying).
  const TDImage* Kept = nullptr;
  std::string KeptPath;
  class TDeleteFilesRun* Run = nullptr;
};

class TDeleteFilesRun {
public:
  // stop: the run's stop token, its source owned by whoever starts the run (the operation
  // window, the command line). Once a stop is requested the run hands over no more files and
  // queued tasks are skipped; the default token never stops.
  TDeleteFilesRun(TDFinder& finder, TDeleteFilesOptions options, TDeleteFilesHost& host,
                  std::stop_token stop = {});
  TDeleteFilesRun(const TDeleteFilesRun&) = delete;
  TDeleteFilesRun& operator=(const TDeleteFilesRun&) = delete;

  // The whole run: preflight, the pass over the groups, the report, the update of the result
  // (processed files leave FileList and their groups, except after copying).
  TRunOutcome RunOperation();

  // Preflight checks of a trash run.
  bool AllOnFixedDrives();
  bool RecycleBinHasRoom();

  // What the run did (valid after RunOperation).
  int HandedOver() const { return handedOver_; }
  int Processed() const { return processed_; }
  int Failed() const { return failed_; }
  // The bytes given back: the sizes of files whose last name went (data another name still
  // holds counts for nothing).
  std::int64_t FreedBytes() const { return freedBytes_.load(); }

  // Called between the checks of a checked file and the first step that moves it (on the
  // thread that acts), so tests can change files in that window. Empty by default.
  static inline std::function<void(const TDImage& record)> BeforeFirstMove;
  // Called when a move across filesystems has copied the file, before its source goes.
  static inline std::function<void(const TDImage& record)> BeforeSourceGoes;

  // The procedure a worker runs for one task.
  static void ExecuteTask(TDeleteWorker& task);
  // Runs the task and hands its record back for reuse.
  static void RunTask(void* task);

private:
  bool IsDelete() const;
  bool IsMove() const;
  bool IsCopy() const;
  bool IsLinks() const;
  TRunOutcome EndEarly(const std::u16string& line);
  bool CountAndCheckSpace(int& checkedCount);
  bool TargetInsideScannedFolder();
  void CheckEntries();
  void RunGroups(int checkedCount);
  bool FindKeptCopies(const TDGroup& group);
  void HandOver(class TThreadPool& pool, TDImage* record, std::string source, int taskKind,
                std::string destination, const TDImage* kept, TFileDescriptor destinationFolder);
  std::string BuildDestination(TDImage& record, const std::string& source);
  bool OpenDestinationFolder(TDImage* record, const std::string& destination, TFileDescriptor& folder);
  void MakeLink(TDImage* record, const TDImage* target, const TDGroup& group);
  TFileOutcome ReplaceByLink(const TDImage& record, const TDImage& kept);
  TFileOutcome OpenRecordFolder(const TDImage& record, TFileDescriptor& folder) const;
  TFileOutcome CheckRecordAt(int folder, const TDImage& record, const std::string& name,
                             TFileState& state) const;
  TFileOutcome KeptState(const TDImage& kept, TFileDescriptor& folder, TFileState& state) const;
  TFileOutcome KeptUnchanged(const TDImage& kept, const TFileState& before, bool strict) const;
  TFileOutcome CompareWithKept(int folder, const std::string& name, const TFileState& state,
                               int keptFolder, const TDImage& kept) const;
  TFileOutcome ActOnFile(TDeleteWorker& task, std::string& notKept);
  TFileOutcome RemoveFile(TDeleteWorker& task, int folder, const std::string& name,
                          const TFileState& before, int keptFolder, const TFileState& keptBefore,
                          std::string& notKept);
  void NoteAside(const TDImage* record, const std::string& where);
  // Adds size to the freed bytes once per data (device, inode) whose last name went.
  void CountFreed(const std::pair<std::uint64_t, std::uint64_t>& data, std::int64_t size);
  void RemoveEmptyFolders();
  bool Stopped() const;
  bool StopAsked() const { return stop_.stop_requested(); }
  void Report();
  // Records why record was left alone; lineWritten when the caller wrote its line already.
  void SetError(const TDImage* record, TFileOutcome outcome, const TDImage* kept = nullptr,
                bool lineWritten = false);
  void MarkDone(const TDImage* record, const std::string& source, bool freesFolder);
  void NoteNotKept(const TDImage* record, const std::string& what);
  void Plan(const TDImage* record, const std::string& source, std::u16string line);
  std::u16string SkipLine(const TDImage* record, TSkipReason reason) const;
  void UpdateResult(const std::vector<TDImage*>& removed);
  void Line(const std::u16string& text) { host_.AddMessage(text); }

  TDFinder& finder_;
  TDeleteFilesOptions options_;
  TDeleteFilesHost& host_;
  std::stop_token stop_;
  std::string target_;  // MoveToFolder as bytes, with a trailing '/'
  bool permanentFallback_ = false;
  bool skippedChanged_ = false;  // some file was left alone because it changed since the scan
  int handedOver_ = 0, processed_ = 0, failed_ = 0;
  int position_ = 0, checkedCount_ = 0;
  std::atomic<int> skippedByStop_{0};
  std::atomic<std::int64_t> freedBytes_{0};
  std::mutex freedLock_;
  std::set<std::pair<std::uint64_t, std::uint64_t>> freedData_;  // under freedLock_
  std::vector<std::string> listRoots_;  // real paths (with '/') of the folder list

  // Shared with the workers, under lock_.
  std::mutex lock_;
  // A file left alone (skipped or failed): why, and the kept copy the skip names.
  struct TLeftAlone {
    TFileOutcome Outcome;
    const TDImage* Kept = nullptr;
    bool LineWritten = false;  // the run wrote the file's line when it happened
  };
  std::unordered_map<const TDImage*, TLeftAlone> leftAlone_;
  std::unordered_map<const TDImage*, std::string> notKept_;  // what a move or copy could not keep
  std::unordered_map<const TDImage*, std::string> leftAside_;  // a file that could not be put back
  std::unordered_set<const TDImage*> done_;
  std::unordered_map<const TDImage*, std::u16string> planned_;  // dry run: what would be done
  std::set<std::string> deletedFolders_;  // real folders (with '/') of deleted and moved files

  // Used on the run's thread only.
  std::unordered_set<std::u16string> usedTargetNames_;  // lower-cased names placed flat
  std::unordered_set<std::u16string> reportedFolderErrors_;
  std::unordered_set<const TDImage*> notFound_;
  // Task records: at most one per worker plus one are in use at a time; a finished task's
  // record is reused, so a run of a million files allocates a handful of them.
  std::deque<TDeleteWorker> tasks_;
  std::vector<TDeleteWorker*> freeTasks_;  // under lock_
  std::vector<TDImage*> groupFiles_;
  // The unchecked files of the current group that are still there as scanned.
  struct KeptCopy {
    const TDImage* record;
    std::uint64_t device, inode;
  };
  std::vector<KeptCopy> keptCopies_;
  std::unordered_set<const TDGroup*> badGroups_;  // left alone by CheckEntries
};
