// 64-bit file sizes and offsets also in 32-bit builds.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif
#include "checking/DeleteFilesUnit.h"

#include "engine/DFinder.h"
#include "engine/DImage.h"
#include "engine/ThreadPool.h"
#include "platform/FileDescriptor.h"
#include "platform/FileHelpers.h"
#include "platform/FileIO.h"
#include "platform/FileTime.h"
#include "platform/FolderHandle.h"
#include "platform/PathCodec.h"
#include "platform/TextCompare.h"
#include "platform/Trash.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// File tasks may run for hours (huge files, slow network mounts): the pool's overrun limit is
// set far beyond any real task, so no task is ever given up.
constexpr auto kNoTaskTimeout = std::chrono::hours(24 * 365 * 10);

// Unlinks name in folder; freed tells whether the data had no name left after it (the file,
// held open meanwhile, has no link left), and data names its (device, inode). Two workers
// unlinking the last two names of one file at once may both see no link left: the caller
// counts each data once (TDeleteFiles::CountFreed).
TFileOutcome UnlinkLastName(int folder, const std::string& name, bool& freed,
                            std::pair<std::uint64_t, std::uint64_t>& data) {
  freed = false;
  const TFileDescriptor held(::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (::unlinkat(folder, name.c_str(), 0) != 0) return TFileOutcome::FromCall(errno);
  struct stat st {};
  freed = held && ::fstat(held.Get(), &st) == 0 && st.st_nlink == 0;
  data = {st.st_dev, st.st_ino};
  return TFileOutcome::Done();
}

using TSkip = TSkipReason;

std::u16string U(std::string_view utf8) { return Utf8ToUtf16(utf8); }
std::u16string Num(long long n) { return U(std::to_string(n)); }

std::u16string CodeText(int code) { return U(ErrorCodeText(code)); }

// The real path of a folder, with a trailing '/'; empty when it cannot be resolved.
std::string RealFolder(const std::string& folder) {
  char* real = ::realpath(folder.c_str(), nullptr);
  if (!real) return {};
  std::string result = real;
  std::free(real);
  if (result.back() != '/') result += '/';
  return result;
}

// True when folder (with '/') is root or lies below it.
bool AtOrBelow(const std::string& folder, const std::string& root) {
  return folder.size() >= root.size() && folder.compare(0, root.size(), root) == 0;
}

// An absolute path without empty, "." or ".." components.
bool IsNormalisedAbsolute(const std::u16string& path) {
  if (path.empty() || path[0] != u'/') return false;
  std::size_t start = 1;
  while (start <= path.size()) {
    std::size_t end = path.find(u'/', start);
    if (end == std::u16string::npos) end = path.size();
    const std::u16string_view part(path.data() + start, end - start);
    // A trailing '/' (folders) leaves one empty last part.
    if ((part.empty() && end != path.size()) || part == u"." || part == u"..") return false;
    start = end + 1;
  }
  return true;
}

// Collapses runs of '/' into one.
std::string SingleSlashes(std::string path) {
  path.erase(std::unique(path.begin(), path.end(), [](char a, char b) { return a == '/' && b == '/'; }),
             path.end());
  return path;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// "name.ext" -> "name(i).ext"; the extension is the part from the last dot.
std::u16string NumberedName(const std::u16string& name, int i) {
  const auto dot = name.find_last_of(u'.');
  const bool hasExt = dot != std::u16string::npos && dot > 0;
  const std::u16string stem = hasExt ? name.substr(0, dot) : name;
  const std::u16string ext = hasExt ? name.substr(dot) : std::u16string();
  return stem + u"(" + Num(i) + u")" + ext;
}

const struct {
  const char16_t* name;
  const char16_t* caption;
} kActions[] = {
    {kOpDelete, u"Move Files to Trash"}, {kOpDelete, u"Delete Files"}, {kOpMove, u"Move Files"},
    {kOpCopy, u"Copy Files"},     {kOpSymLinks, u"Create Symbolic Links"},
    {kOpHardLinks, u"Create Hard Links"}, {kOpReflinks, u"Create Reflinks"},
};
static_assert(sizeof kActions / sizeof kActions[0] == kPerformActionCount);

// Makes the new file temporary in folder that shares the blocks of the open file kept
// (FICLONE), with the mode, owner and times of the file it is going to replace. Skipped with
// NoReflink when the filesystem cannot share them.
TFileOutcome MakeReflinkAt(int kept, int folder, const std::string& temporary, const TFileState& like) {
  TFileDescriptor to(::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!to) return TFileOutcome::FromCall(errno);
  int code = ::ioctl(to.Get(), FICLONE, kept) == 0 ? 0 : errno;
  if (code == EOPNOTSUPP || code == ENOTTY || code == EXDEV || code == EINVAL || code == ENOSYS) {
    ::unlinkat(folder, temporary.c_str(), 0);
    return TFileOutcome::Skip(TSkip::NoReflink);
  }
  if (code == 0) {
    // The owner may not be ours to give: a file we own with the duplicate's mode is kept then.
    (void)!::fchown(to.Get(), like.uid, like.gid);
    if (::fchmod(to.Get(), like.mode) != 0) code = errno;
  }
  if (code == 0) {
    struct timespec times[2] = {};
    times[0].tv_nsec = UTIME_OMIT;
    if (!FileTimeToTimespec(like.modifiedTime, times[1])) times[1].tv_nsec = UTIME_OMIT;
    if (::futimens(to.Get(), times) != 0) code = errno;
  }
  if (const int closed = to.Close(); code == 0) code = closed;
  if (code != 0) ::unlinkat(folder, temporary.c_str(), 0);
  return TFileOutcome::FromCall(code);
}

// True when the filesystem of folder can share blocks: a clone of kept into an unnamed file
// there (O_TMPFILE, which vanishes on close), or into a scratch name where that is missing.
bool CanCloneInto(int kept, int folder) {
  TFileDescriptor probe(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  std::string scratch;
  if (!probe) {
    scratch = ScratchName(".vltr-probe");
    probe.Reset(::openat(folder, scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!probe) return false;
  }
  const bool cloned = ::ioctl(probe.Get(), FICLONE, kept) == 0;
  if (!scratch.empty()) ::unlinkat(folder, scratch.c_str(), 0);
  return cloned;
}

}  // namespace

std::u16string PerformOperationName(int performAction) {
  return performAction >= 0 && performAction < kPerformActionCount ? kActions[performAction].name : u"";
}

std::u16string PerformCaption(int performAction) {
  return performAction >= 0 && performAction < kPerformActionCount ? kActions[performAction].caption : u"";
}

TDeleteFilesRun::TDeleteFilesRun(TDFinder& finder, TDeleteFilesOptions options,
                                 TDeleteFilesHost& host, std::stop_token stop)
    : finder_(finder), options_(std::move(options)), host_(host), stop_(std::move(stop)) {
  usedTargetNames_.reserve(100);
  leftAlone_.reserve(1000);
}

bool TDeleteFilesRun::IsDelete() const { return options_.OperationName == kOpDelete; }
bool TDeleteFilesRun::IsMove() const { return options_.OperationName == kOpMove; }
bool TDeleteFilesRun::IsCopy() const { return options_.OperationName == kOpCopy; }
bool TDeleteFilesRun::IsLinks() const {
  return options_.OperationName == kOpSymLinks || options_.OperationName == kOpHardLinks ||
         options_.OperationName == kOpReflinks;
}

TRunOutcome TDeleteFilesRun::EndEarly(const std::u16string& line) {
  Line(line);
  return TRunOutcome::EndedEarly;
}

bool TDeleteFilesRun::AllOnFixedDrives() {
  std::unordered_map<std::uint64_t, bool> fixedByDevice;
  for (const auto& group : finder_.GroupList)
    for (const TDImage* record : *group) {
      if (record->CheckState == csUnchecked) continue;
      const std::string path = EncodePath(record->GetFullName());
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0) continue;  // errors on single files are ignored
      auto known = fixedByDevice.find(st.st_dev);
      if (known == fixedByDevice.end())
        known = fixedByDevice.emplace(st.st_dev, IsOnFixedDrive(path)).first;
      if (!known->second) return false;
    }
  return true;
}

bool TDeleteFilesRun::RecycleBinHasRoom() {
  struct Need {
    std::string samplePath;
    std::int64_t bytes = 0;
  };
  std::vector<std::pair<std::uint64_t, Need>> needs;  // filesystems in order of first use
  for (const auto& group : finder_.GroupList)
    for (const TDImage* record : *group) {
      if (record->CheckState == csUnchecked) continue;
      const std::string path = EncodePath(record->GetFullName());
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0) continue;
      auto it = std::find_if(needs.begin(), needs.end(),
                             [&](const auto& n) { return n.first == st.st_dev; });
      if (it == needs.end()) it = needs.insert(needs.end(), {st.st_dev, Need {path, 0}});
      it->second.bytes += st.st_size;
    }
  for (const auto& [device, need] : needs) {
    std::int64_t size = 0, count = 0;
    if (!QueryRecycleBin(need.samplePath, size, count)) continue;  // cannot be queried: passes
    const std::int64_t capacity = RecycleBinCapacity(need.samplePath);
    if (capacity < 1 || capacity - size < need.bytes) return false;
  }
  return true;
}

TRunOutcome TDeleteFilesRun::RunOperation() {
  host_.ClearMessages();
  host_.ProcessMessages();

  if (options_.DryRun) Line(u"Dry run: nothing is changed.");
  if (IsDelete() && options_.PerformAction == 0 && options_.DryRun) {
    if (!TrashAvailable()) return EndEarly(U(kNoHomeMessage));
    if (!AllOnFixedDrives())
      Line(u"Some checked files are on removable media or network file systems: the trash may not take "
           u"them, and the run would ask whether to delete them permanently.");
  } else if (IsDelete() && options_.PerformAction == 0) {
    if (!TrashAvailable()) return EndEarly(U(kNoHomeMessage));
    if (!AllOnFixedDrives()) {
      if (!host_.Confirm(u"Some of the files you're trying to delete are on removable media or "
                         u"network file systems.\r\nSuch files cannot be moved to the trash and "
                         u"will be deleted permanently.\r\n\r\nDo you want to continue?"))
        return TRunOutcome::Refused;
      // The user agreed: files whose filesystem has no usable trash are deleted for good.
      permanentFallback_ = true;
    }
    while (!RecycleBinHasRoom())
      if (!host_.Retry(u"You don't have enough space in your trash to move the files there.\r\n"
                       u"Empty the trash or free some disk space and try again."))
        return TRunOutcome::Refused;
  }

  if (IsMove() || IsCopy()) {
    target_ = EncodePath(options_.MoveToFolder);
    struct stat st {};
    const bool missing = target_.empty() || ::stat(target_.c_str(), &st) != 0;
    if (missing && options_.DryRun && !target_.empty())
      Line(u"Would create the target folder " + options_.MoveToFolder);
    else if (missing || !S_ISDIR(st.st_mode))
      return EndEarly(u"Target folder " + options_.MoveToFolder + u" doesn't exist!");
    if (target_.back() != '/') target_ += '/';
    if (TargetInsideScannedFolder()) return TRunOutcome::EndedEarly;
  }

  // Entries without a scanned folder identity (a project file) must lie inside these.
  for (const TFolderItem& item : finder_.FolderList) {
    std::string root = RealFolder(EncodePath(item.Folder));
    if (!root.empty()) listRoots_.push_back(std::move(root));
  }

  int checkedCount = 0;
  if (!CountAndCheckSpace(checkedCount)) return TRunOutcome::EndedEarly;
  checkedCount_ = checkedCount;
  if (options_.CheckEntries) CheckEntries();

  RunGroups(checkedCount);

  host_.SetProgress(checkedCount, checkedCount);
  host_.ProcessMessages();
  const bool stopped = Stopped();
  host_.SetStatus(options_.OperationName +
                  (stopped ? u" operation aborted." : u" operation completed."));
  host_.SetProgress(0, 0);
  host_.ProcessMessages();

  if (options_.DeleteEmptyFolders && (IsDelete() || IsMove()) && !options_.DryRun)
    RemoveEmptyFolders();
  Report();
  return stopped ? TRunOutcome::Aborted : TRunOutcome::Completed;
}

// A target inside a scanned folder would be scanned again (and its files moved again by the
// next run); the scanned folders and the target compare by their real paths.
bool TDeleteFilesRun::TargetInsideScannedFolder() {
  const std::string target = RealFolder(target_);
  if (target.empty()) return false;
  for (const TFolderItem& item : finder_.FolderList) {
    const std::string root = RealFolder(EncodePath(item.Folder));
    if (root.empty() || !AtOrBelow(target, root)) continue;
    Line(u"Target folder " + options_.MoveToFolder + u" lies inside the scanned folder " +
         item.Folder + u": choose a folder outside the scanned folders.");
    return true;
  }
  return false;
}

// Project entries name files by text: only groups whose every entry is an absolute,
// normalised path inside a folder of the folder list (and of one size, for methods that
// group equal sizes) are acted on.
void TDeleteFilesRun::CheckEntries() {
  std::vector<std::u16string> roots;
  for (const TFolderItem& item : finder_.FolderList) {
    std::u16string root = item.Folder;
    if (root.empty()) continue;
    if (root.back() != u'/') root += u'/';
    if (IsNormalisedAbsolute(root)) roots.push_back(std::move(root));
  }
  const bool equalSizes = options_.FindMode == 0 || options_.FindMode == 1 || options_.FindMode == 4;
  for (const auto& groupPtr : finder_.GroupList) {
    const TDGroup& group = *groupPtr;
    bool bad = false;
    for (const TDImage* record : group) {
      const std::u16string path = record->GetFullName();
      const bool inside = IsNormalisedAbsolute(path) &&
                          std::any_of(roots.begin(), roots.end(), [&](const std::u16string& root) {
                            return path.size() > root.size() && path.compare(0, root.size(), root) == 0;
                          });
      if (!inside) {
        Line(u"Left alone, not an absolute path inside a folder of the folder list:  " + path);
        bad = true;
      }
    }
    if (equalSizes && !group.empty() &&
        std::any_of(group.begin(), group.end(),
                    [&](const TDImage* r) { return r->Size != group.front()->Size; })) {
      Line(u"Left alone, group " + Num(group.GroupNumber) +
           u" lists files of different sizes although its method groups equal sizes.");
      bad = true;
    }
    if (bad) badGroups_.insert(&group);
  }
}

bool TDeleteFilesRun::CountAndCheckSpace(int& checkedCount) {
  const bool needsSpace = IsMove() || IsCopy();
  std::int64_t freeBytes = -1, neededBytes = 0;
  std::uint64_t targetDevice = 0;
  std::u16string targetDrive;
  if (needsSpace) {
    struct statvfs64 vfs {};
    struct stat st {};
    // A rehearsal may name a target that does not exist yet: its nearest existing parent
    // tells the filesystem.
    std::string measured = target_;
    while (options_.DryRun && ::stat(measured.c_str(), &st) != 0 && measured.size() > 1)
      measured = FolderPart(measured.substr(0, measured.size() - 1));
    if (::statvfs64(measured.c_str(), &vfs) == 0)
      freeBytes = static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize);
    if (::stat(measured.c_str(), &st) == 0) targetDevice = st.st_dev;
    targetDrive = U(MountOf(measured).mountPoint);
  }
  // The device of each folder, looked up once per folder.
  std::unordered_map<const std::u16string*, std::int64_t> folderDevice;
  for (const auto& group : finder_.GroupList)
    for (const TDImage* record : *group) {
      if (record->CheckState == csUnchecked) continue;
      ++checkedCount;
      if (!needsSpace) continue;
      if (IsCopy()) {
        neededBytes += record->Size;
        continue;
      }
      auto known = folderDevice.find(&record->Folder.str());
      if (known == folderDevice.end()) {
        struct stat st {};
        const std::string folder = EncodePath(record->Folder.str());
        known = folderDevice.emplace(&record->Folder.str(),
                                     ::stat(folder.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_dev) : -1)
                    .first;
      }
      // A move within the filesystem is a rename and needs no room.
      if (known->second >= 0 && static_cast<std::uint64_t>(known->second) != targetDevice)
        neededBytes += record->Size;
    }
  if (needsSpace && freeBytes < neededBytes) {
    Line(u"Not enough free disk space on the file system mounted at " + targetDrive + u"!");
    return options_.DryRun;  // a rehearsal goes on to show the rest
  }
  return true;
}

// Collects the unchecked files of group that are still there as scanned (regular, same size
// and last-write time). False when there is none: then nothing of the group may go.
bool TDeleteFilesRun::FindKeptCopies(const TDGroup& group) {
  keptCopies_.clear();
  for (const TDImage* record : group) {
    if (record->CheckState != csUnchecked) continue;
    TFileDescriptor folder;
    TFileState state;
    if (!KeptState(*record, folder, state).ok()) continue;
    keptCopies_.push_back({record, state.device, state.inode});
  }
  return !keptCopies_.empty();
}

void TDeleteFilesRun::RunGroups(int checkedCount) {
  host_.SetProgress(0, checkedCount);
  int& position = position_;
  const std::u16string total = Num(checkedCount);
  TThreadPool pool(std::max(1, options_.Workers), options_.Priority, kNoTaskTimeout);

  for (const auto& groupPtr : finder_.GroupList) {
    if (StopAsked()) break;
    TDGroup& group = *groupPtr;
    if (group.empty()) continue;
    host_.ProcessMessages();

    const bool hasUnchecked = std::any_of(group.begin(), group.end(), [](const TDImage* r) {
      return r->CheckState == csUnchecked;
    });
    // Copying leaves the files where they are; everything else relies on a kept copy.
    const bool keptFound = IsCopy() || FindKeptCopies(group);
    const TDImage* kept = keptCopies_.empty() || IsCopy() ? nullptr : keptCopies_.front().record;
    const bool bad = badGroups_.count(&group) != 0;
    // A snapshot: files not found leave the group while it is walked.
    groupFiles_.assign(group.begin(), group.end());
    for (auto it = groupFiles_.rbegin(); it != groupFiles_.rend() && !StopAsked(); ++it) {
      TDImage* record = *it;
      if (record->CheckState == csUnchecked) continue;
      ++position;
      host_.SetProgress(position, checkedCount);
      if (bad) {
        SetError(record, TFileOutcome::Skip(TSkip::BadEntry));
        continue;
      }
      const std::u16string fullName = record->GetFullName();
      std::string source = EncodePath(fullName);
      if (!Exists(source)) {
        Line(u"File not found: " + fullName);
        notFound_.insert(record);
        // After a copy the result stays as it was, so the record keeps its group then.
        if (!IsCopy() && !options_.DryRun && record->Group) {
          TDGroup& owner = *record->Group;
          owner.erase(std::remove(owner.begin(), owner.end(), record), owner.end());
          record->Group = nullptr;
        }
        continue;
      }
      if (IsLinks() && !hasUnchecked) {
        MakeLink(record, nullptr, group);  // writes the group's line
        continue;
      }
      if (!keptFound) {
        SetError(record, TFileOutcome::Skip(TSkip::NoKeptCopy));
        continue;
      }
      if (!IsCopy()) {
        // The checked file must not be one of the kept files under another name (a folder
        // replaced by a link, a bind mount, "/a/./x").
        FileIdentity id;
        if (IdentifyFile(source, id).Code == 0) {
          const auto same = std::find_if(keptCopies_.begin(), keptCopies_.end(), [&](const KeptCopy& k) {
            return k.device == id.device && k.inode == id.inode;
          });
          if (same != keptCopies_.end()) {
            SetError(record, TFileOutcome::Skip(id.links > 1 ? TSkip::SameAsKept : TSkip::KeptItself),
                     same->record);
            continue;
          }
        }
      }
      const std::u16string counter = u" (" + Num(position) + u"/" + total + u")";
      host_.StartFile(fullName, record->Size);
      if (IsDelete()) {
        HandOver(pool, record, std::move(source), TDeleteWorker::tkDelete, {}, kept, TFileDescriptor());
        host_.SetStatus((options_.PerformAction == 0 ? u"Moving file to the trash..." : u"Deleting file...") + counter);
      } else if (IsMove() || IsCopy()) {
        host_.SetStatus((IsMove() ? u"Moving file..." : u"Copying file...") + counter);
        std::string destination = BuildDestination(*record, source);
        TFileDescriptor destinationFolder;
        if (!destination.empty() && OpenDestinationFolder(record, destination, destinationFolder))
          HandOver(pool, record, std::move(source),
                   IsMove() ? TDeleteWorker::tkMove : TDeleteWorker::tkCopy, std::move(destination),
                   kept, std::move(destinationFolder));
      } else if (IsLinks()) {
        MakeLink(record, kept, group);
      }
    }
  }
  // The pool's end waits for every task handed over.
}

void TDeleteFilesRun::HandOver(TThreadPool& pool, TDImage* record, std::string source,
                               int taskKind, std::string destination, const TDImage* kept,
                               TFileDescriptor destinationFolder) {
  TDeleteWorker* reused = nullptr;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!freeTasks_.empty()) {
      reused = freeTasks_.back();
      freeTasks_.pop_back();
    }
  }
  TDeleteWorker& task = reused ? *reused : tasks_.emplace_back();
  task.Source = std::move(source);
  task.DestinationName = NamePart(destination);
  task.Destination = std::move(destination);
  task.DestinationFolder = std::move(destinationFolder);
  task.TaskKind = taskKind;
  task.Record = record;
  task.ExpectedModifiedTime = record->ModifiedTime;
  task.Kept = kept;
  if (kept)
    task.KeptPath = EncodePath(kept->GetFullName());
  else
    task.KeptPath.clear();
  task.Run = this;
  ++handedOver_;
  pool.QueueWork(&TDeleteFilesRun::RunTask, &task);
}

void TDeleteFilesRun::CountFreed(const std::pair<std::uint64_t, std::uint64_t>& data,
                                 std::int64_t size) {
  std::lock_guard<std::mutex> guard(freedLock_);
  if (freedData_.insert(data).second) freedBytes_.fetch_add(size, std::memory_order_relaxed);
}

void TDeleteFilesRun::RunTask(void* data) {
  auto& task = *static_cast<TDeleteWorker*>(data);
  ExecuteTask(task);
  TDeleteFilesRun& run = *task.Run;
  std::lock_guard<std::mutex> guard(run.lock_);
  run.freeTasks_.push_back(&task);  // the last touch of the task
}

void TDeleteFilesRun::ExecuteTask(TDeleteWorker& task) {
  TDeleteFilesRun& run = *task.Run;
  if (run.StopAsked()) {  // queued before Stop: skipped, the file stays checked
    run.skippedByStop_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  std::string notKept;
  TFileOutcome outcome = run.ActOnFile(task, notKept);
  task.DestinationFolder.Reset();
  switch (outcome.Kind) {
    case TFileOutcome::TKind::Planned:
      return;
    case TFileOutcome::TKind::Skipped:
    case TFileOutcome::TKind::Failed:
      run.SetError(task.Record, std::move(outcome), task.Kept);
      return;
    case TFileOutcome::TKind::Done:
      break;
  }
  run.MarkDone(task.Record, task.Source, task.TaskKind != TDeleteWorker::tkCopy);
  if (!notKept.empty()) run.NoteNotKept(task.Record, notKept);
}

TFileOutcome TDeleteFilesRun::OpenRecordFolder(const TDImage& record, TFileDescriptor& folder) const {
  const TSharedFolder& shared = record.Folder;
  const std::string path = EncodePath(shared.str());
  int code = OpenFolderNoFollow(path, folder);
  // A folder the scan itself reached through a link: the link must still lead to the folder it
  // read (checked below); a project entry's link must stay inside the folder list.
  if (code == ELOOP) code = OpenFolderFollow(path, folder);
  if (code != 0) return TFileOutcome::FromCall(code);
  if (shared.Identified()) {
    std::uint64_t device = 0, inode = 0;
    if (const int failed = FolderIdentity(folder.Get(), device, inode); failed != 0)
      return TFileOutcome::FromCall(failed);
    return device == shared.Device() && inode == shared.Inode() ? TFileOutcome::Done()
                                                                : TFileOutcome::Skip(TSkip::FolderNotAsScanned);
  }
  const std::string real = OpenFolderRealPath(folder.Get());
  for (const std::string& root : listRoots_)
    if (!real.empty() && AtOrBelow(real, root)) return TFileOutcome::Done();
  return TFileOutcome::Skip(TSkip::OutsideFolderList);
}

TFileOutcome TDeleteFilesRun::CheckRecordAt(int folder, const TDImage& record, const std::string& name,
                                            TFileState& state) const {
  if (const int code = StateAt(folder, name, state); code != 0) return TFileOutcome::FromCall(code);
  if (!state.regular || state.size != record.Size || state.modifiedTime != record.ModifiedTime)
    return TFileOutcome::Skip(TSkip::ChangedSinceScan);
  return TFileOutcome::Done();
}

// The kept copy as the scan saw it; skipped with NoKeptCopy for any other answer.
TFileOutcome TDeleteFilesRun::KeptState(const TDImage& kept, TFileDescriptor& folder, TFileState& state) const {
  if (!OpenRecordFolder(kept, folder).ok() ||
      !CheckRecordAt(folder.Get(), kept, EncodePath(kept.FileName), state).ok())
    return TFileOutcome::Skip(TSkip::NoKeptCopy);
  return TFileOutcome::Done();
}

// The kept copy right before the checked file goes: the same file as before with the same
// size and last-write time and, when strict, not even its status-change time moved (an edit
// in place while the bytes were compared). Skipped with KeptChanged otherwise.
TFileOutcome TDeleteFilesRun::KeptUnchanged(const TDImage& kept, const TFileState& before, bool strict) const {
  TFileDescriptor folder;
  TFileState now;
  const bool same = KeptState(kept, folder, now).ok() &&
                    (strict ? now.Untouched(before) : now.SameVersion(before));
  return same ? TFileOutcome::Done() : TFileOutcome::Skip(TSkip::KeptChanged);
}

TFileOutcome TDeleteFilesRun::CompareWithKept(int folder, const std::string& name, const TFileState& state,
                                              int keptFolder, const TDImage& kept) const {
  TFileDescriptor checked, keptFile;
  if (const int code = OpenFileAt(folder, name, checked); code != 0) return TFileOutcome::FromCall(code);
  if (OpenFileAt(keptFolder, EncodePath(kept.FileName), keptFile) != 0)
    return TFileOutcome::Skip(TSkip::NoKeptCopy);
  TFileState opened;
  if (StateOf(checked.Get(), opened) != 0 || !opened.SameVersion(state))
    return TFileOutcome::Skip(TSkip::ReplacedMeanwhile);
  bool equal = false;
  if (TResult compared = CompareOpenFiles(checked.Get(), keptFile.Get(), equal); !compared.ok())
    return TFileOutcome::From(std::move(compared));
  return equal ? TFileOutcome::Done() : TFileOutcome::Skip(TSkip::ContentDiffers);
}

// A file that was moved and could not be put back under its name (it was taken meanwhile):
// it stays where it is and the report says where.
void TDeleteFilesRun::NoteAside(const TDImage* record, const std::string& where) {
  std::lock_guard<std::mutex> guard(lock_);
  leftAside_[record] = where;
}

TFileOutcome TDeleteFilesRun::ActOnFile(TDeleteWorker& task, std::string& notKept) {
  const TDImage& record = *task.Record;
  const std::string name = EncodePath(record.FileName);
  TFileDescriptor folder;
  if (TFileOutcome opened = OpenRecordFolder(record, folder); !opened.ok()) return opened;
  TFileState before;
  if (TFileOutcome checked = CheckRecordAt(folder.Get(), record, name, before); !checked.ok()) return checked;

  if (task.TaskKind == TDeleteWorker::tkCopy) {
    if (options_.DryRun) {
      Plan(task.Record, task.Source,
           u"Would copy:  " + DecodePath(task.Source) + u"  ->  " + DecodePath(task.Destination));
      return TFileOutcome::Rehearsed();
    }
    TFileDescriptor in;
    TFileState opened;
    if (const int code = OpenFileAt(folder.Get(), name, in); code != 0) return TFileOutcome::FromCall(code);
    if (StateOf(in.Get(), opened) != 0 || !opened.SameVersion(before))
      return TFileOutcome::Skip(TSkip::ChangedSinceScan);
    return TFileOutcome::From(CopyOpenFileAt(in.Get(), task.DestinationFolder.Get(), task.DestinationName, &notKept));
  }

  // Only the file the result describes goes, and only while its kept copy is still there. A
  // permanent delete of an equal-content result also compares the bytes.
  if (!task.Kept) return TFileOutcome::Skip(TSkip::NoKeptCopy);
  TFileDescriptor keptFolder;
  TFileState kept;
  if (TFileOutcome there = KeptState(*task.Kept, keptFolder, kept); !there.ok()) return there;
  if (kept.SameFile(before)) return TFileOutcome::Skip(before.links > 1 ? TSkip::SameAsKept : TSkip::KeptItself);
  const bool permanent = task.TaskKind == TDeleteWorker::tkDelete && options_.PerformAction != 0;
  const bool compare = options_.FindMode == 1 && permanent;
  if (compare) {
    if (TFileOutcome same = CompareWithKept(folder.Get(), name, before, keptFolder.Get(), *task.Kept); !same.ok())
      return same;
  }
  if (options_.DryRun) {
    Plan(task.Record, task.Source,
         task.TaskKind == TDeleteWorker::tkMove
             ? u"Would move:  " + DecodePath(task.Source) + u"  ->  " + DecodePath(task.Destination)
             : (options_.PerformAction == 0 ? u"Would move to the trash:  " : u"Would delete:  ") +
                   DecodePath(task.Source) + u"  (kept: " + DecodePath(task.KeptPath) + u")");
    return TFileOutcome::Rehearsed();
  }
  if (BeforeFirstMove) BeforeFirstMove(record);
  return RemoveFile(task, folder.Get(), name, before, keptFolder.Get(), kept, notKept);
}

// Deletes, trashes or moves the checked file: it is moved first (aside, into the trash or to
// its target), then what was moved is checked against the file the result describes and the
// kept copy against its state before; when either changed, the file is put back.
TFileOutcome TDeleteFilesRun::RemoveFile(TDeleteWorker& task, int folder, const std::string& name,
                                         const TFileState& before, int keptFolder,
                                         const TFileState& keptBefore, std::string& notKept) {
  const TDImage& kept = *task.Kept;
  const bool compare = options_.FindMode == 1;
  // Counts the bytes when the data's last name went.
  const auto unlinkCounting = [&](const std::string& scratch) {
    bool freed = false;
    std::pair<std::uint64_t, std::uint64_t> data{};
    TFileOutcome unlinked = UnlinkLastName(folder, scratch, freed, data);
    if (freed) CountFreed(data, before.size);
    return unlinked;
  };
  // What was moved is the file checked, and the kept copy has not changed since.
  const auto verify = [&](const TFileState& moved) {
    if (!moved.SameVersion(before)) return TFileOutcome::Skip(TSkip::ReplacedMeanwhile);
    return KeptUnchanged(kept, keptBefore, true);
  };
  // The state of what was moved, then verify.
  const auto checkMoved = [&](int movedFolder, const std::string& movedName, TFileState& moved) {
    TFileOutcome outcome = TFileOutcome::FromCall(StateAt(movedFolder, movedName, moved));
    return outcome.ok() ? verify(moved) : outcome;
  };
  // Puts a file moved aside back under its name, or notes where it was left.
  const auto putBack = [&](const std::string& aside) {
    if (RenameNoReplaceAt(folder, aside, folder, name) != 0) NoteAside(task.Record, FolderPart(task.Source) + aside);
  };
  const auto deleteForGood = [&]() {
    std::string aside;
    if (const int code = MoveAside(folder, name, ".vltr-aside", aside); code != 0)
      return TFileOutcome::FromCall(code);
    TFileState moved;
    TFileOutcome outcome = checkMoved(folder, aside, moved);
    if (!outcome.ok()) {
      putBack(aside);
      return outcome;
    }
    return unlinkCounting(aside);
  };

  switch (task.TaskKind) {
    case TDeleteWorker::tkMove: {
      const int target = task.DestinationFolder.Get();
      const std::string& destination = task.DestinationName;
      int code = RenameNoReplaceAt(folder, name, target, destination);
      if (code == 0) {
        TFileState moved;
        TFileOutcome outcome = checkMoved(target, destination, moved);
        if (!outcome.ok() && RenameNoReplaceAt(target, destination, folder, name) != 0)
          NoteAside(task.Record, task.Destination);
        if (outcome.ok() && moved.links <= 1) freedBytes_.fetch_add(before.size, std::memory_order_relaxed);
        return outcome;
      }
      if (code != EXDEV) return TFileOutcome::FromCall(code);
      // Across filesystems: copy from the open file, then the source goes only when it is
      // still that file, untouched since the copy began.
      TFileDescriptor in;
      TFileState copied;
      if ((code = OpenFileAt(folder, name, in)) != 0) return TFileOutcome::FromCall(code);
      if (StateOf(in.Get(), copied) != 0 || !copied.SameVersion(before))
        return TFileOutcome::Skip(TSkip::ChangedSinceScan);
      if (TResult copy = CopyOpenFileAt(in.Get(), target, destination, &notKept); !copy.ok())
        return TFileOutcome::From(std::move(copy));
      if (BeforeSourceGoes) BeforeSourceGoes(*task.Record);
      // Not even written to during the copy (the rename aside below moves the status-change
      // time on some filesystems, so this is looked at first).
      TFileState now;
      const bool untouched = StateOf(in.Get(), now) == 0 && now.Untouched(copied);
      std::string aside;
      if ((code = MoveAside(folder, name, ".vltr-aside", aside)) != 0) {
        ::unlinkat(target, destination.c_str(), 0);  // the source stays: nothing is doubled
        return TFileOutcome::FromCall(code);
      }
      TFileState moved;
      TFileOutcome outcome = TFileOutcome::FromCall(StateAt(folder, aside, moved));
      if (outcome.ok() && !untouched) outcome = TFileOutcome::Skip(TSkip::ReplacedMeanwhile);
      if (outcome.ok()) outcome = verify(moved);
      if (outcome.ok()) return unlinkCounting(aside);
      ::unlinkat(target, destination.c_str(), 0);
      putBack(aside);
      return outcome;
    }
    case TDeleteWorker::tkDelete:
    default:
      break;
  }
  if (options_.PerformAction != 0) return deleteForGood();
  TTrashedFile trashed;
  const int code = TrashFileAt(folder, name, &trashed);
  if (code == kNoTrashError && permanentFallback_ && !IsOnFixedDrive(task.Source)) {
    // Deleted for good after all: the bytes are compared as for a permanent delete.
    if (compare) {
      if (TFileOutcome same = CompareWithKept(folder, name, before, keptFolder, kept); !same.ok()) return same;
    }
    return deleteForGood();
  }
  if (code != 0) return TFileOutcome::FromCall(code);
  TFileState moved;
  TFileOutcome outcome = checkMoved(AT_FDCWD, trashed.filePath, moved);
  if (!outcome.ok() && RestoreTrashed(trashed, folder, name) != 0) NoteAside(task.Record, trashed.filePath);
  if (outcome.ok() && moved.links <= 1) freedBytes_.fetch_add(before.size, std::memory_order_relaxed);
  return outcome;
}

void TDeleteFilesRun::SetError(const TDImage* record, TFileOutcome outcome, const TDImage* kept,
                               bool lineWritten) {
  std::lock_guard<std::mutex> guard(lock_);
  TLeftAlone& entry = leftAlone_[record];
  entry.Outcome = std::move(outcome);
  if (kept) entry.Kept = kept;
  entry.LineWritten = lineWritten;
}

void TDeleteFilesRun::Plan(const TDImage* record, const std::string& /*source*/, std::u16string line) {
  std::lock_guard<std::mutex> guard(lock_);
  done_.insert(record);
  planned_[record] = std::move(line);
}

void TDeleteFilesRun::NoteNotKept(const TDImage* record, const std::string& what) {
  std::lock_guard<std::mutex> guard(lock_);
  notKept_[record] = what;
}

void TDeleteFilesRun::MarkDone(const TDImage* record, const std::string& source,
                               bool freesFolder) {
  // Emptied folders are removed by their real paths, never through a link.
  const std::string folder = freesFolder ? RealFolder(FolderPart(source)) : std::string();
  std::lock_guard<std::mutex> guard(lock_);
  done_.insert(record);
  if (!folder.empty()) deletedFolders_.insert(folder);
}

std::string TDeleteFilesRun::BuildDestination(TDImage& record, const std::string& source) {
  const std::string folder = EncodePath(record.Folder.str());
  std::u16string name = record.FileName.str();
  std::string destFolder;
  if (options_.KeepFolderStructure) {
    // /home/u/a/x.jpg into /mnt/dups becomes /mnt/dups/home/u/a/x.jpg.
    destFolder = SingleSlashes(target_ + folder);
  } else {
    destFolder = target_;
  }
  // A file is never moved or copied onto itself (a target of "/" keeping the structure).
  FileIdentity sourceId, destinationId;
  if (IdentifyFile(source, sourceId).Code == 0 &&
      IdentifyFile(SingleSlashes(destFolder + EncodePath(name)), destinationId).Code == 0 &&
      sourceId.SameFile(destinationId)) {
    SetError(&record, TFileOutcome::Skip(TSkip::DestinationIsSource));
    return {};
  }
  // A name placed flat in this run, or any file already in the target, is never replaced.
  std::u16string candidate = name;
  for (int i = 1;; ++i) {
    const bool usedFlat =
        !options_.KeepFolderStructure && usedTargetNames_.count(AsciiLowerCase(candidate)) != 0;
    if (!usedFlat && !Exists(destFolder + EncodePath(candidate))) break;
    candidate = NumberedName(name, i);
  }
  if (!options_.KeepFolderStructure) usedTargetNames_.insert(AsciiLowerCase(candidate));
  if (candidate != name)
    Line(u"File " + name + u" already exists in target location - renamed to " + candidate);
  return SingleSlashes(destFolder + EncodePath(candidate));
}

// Opens the folder of destination under the target, making the missing ones. Below the target
// nothing is followed: a symbolic link there (planted to lead elsewhere) is refused.
bool TDeleteFilesRun::OpenDestinationFolder(TDImage* record, const std::string& destination,
                                            TFileDescriptor& folder) {
  const std::string destinationFolder = FolderPart(destination);
  // Folders are entered one by one, but a path beyond the system's limit could not be
  // reached by any other program.
  int code = destination.size() >= PATH_MAX ? ENAMETOOLONG : options_.DryRun ? 0 : ForceFolders(target_).Code;
  if (code == 0) code = OpenFolderFollow(target_, folder);
  if (code != 0 && code != ENAMETOOLONG && options_.DryRun) return true;  // made by the real run
  // The part below the target: the file's own folder when the structure is kept.
  const std::string below = options_.KeepFolderStructure ? SingleSlashes(EncodePath(record->Folder.str())) : "";
  std::size_t start = 0;
  std::string reached = target_;
  while (code == 0 && start < below.size()) {
    std::size_t end = below.find('/', start);
    if (end == std::string::npos) end = below.size();
    const std::string part = below.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    reached += part + "/";
    TFileDescriptor next;
    code = OpenSubfolder(folder.Get(), part, !options_.DryRun, next);
    if (code == ENOENT && options_.DryRun) return true;  // made by the real run
    if (code == 0) folder = std::move(next);
  }
  if (code == 0) return true;
  folder.Reset();
  std::u16string line;
  if (code == ELOOP) {
    SetError(record, TFileOutcome::Skip(TSkip::LinkInTarget));
    line = u"Refused, a symbolic link inside the target folder (files are never moved or copied "
           u"through one): " + DecodePath(SingleSlashes(reached.substr(0, reached.size() - 1)));
  } else {
    SetError(record, TFileOutcome::FromCall(code));
    line = u"Cannot create folder ( " + CodeText(code) + u" ): " + DecodePath(destinationFolder);
  }
  if (reportedFolderErrors_.insert(line).second) Line(line);
  return false;
}

void TDeleteFilesRun::MakeLink(TDImage* record, const TDImage* target, const TDGroup& group) {
  if (!target) {
    Line(u"Group " + Num(group.GroupNumber) +
         (IsLinks() && options_.OperationName != kOpSymLinks
              ? u" doesn't contain an unchecked file to link to."
              : u" doesn't contain an unchecked file to create symbolic links to."));
    return;
  }
  TFileOutcome outcome = ReplaceByLink(*record, *target);
  switch (outcome.Kind) {
    case TFileOutcome::TKind::Planned:
      return;
    case TFileOutcome::TKind::Skipped:
      if (outcome.Reason == TSkip::ChangedSinceScan) skippedChanged_ = true;
      return SetError(record, std::move(outcome), target);
    case TFileOutcome::TKind::Failed: {
      const bool hard = options_.OperationName == kOpHardLinks;
      const bool reflink = options_.OperationName == kOpReflinks;
      SetError(record, std::move(outcome), nullptr, /*lineWritten=*/true);
      Line(u"Error while creating " +
           std::u16string(hard ? u"hard links" : reflink ? u"reflinks" : u"symbolic links") + u" of file " +
           record->GetFullName() + u" to " + target->GetFullName() + u".");
      return;
    }
    case TFileOutcome::TKind::Done:
      break;
  }
  MarkDone(record, EncodePath(record->GetFullName()), false);
}

// Replaces the checked file by a link to the kept file (or a copy sharing its blocks). The new
// name is made under a scratch name in the file's folder and checked to lead to the kept file;
// then the two names are swapped in one step and what came out must be the file the result
// describes, with the kept file unchanged; otherwise they are swapped back. The name is never
// without a file, and on any failure the checked file stays as it was.
TFileOutcome TDeleteFilesRun::ReplaceByLink(const TDImage& record, const TDImage& kept) {
  const bool hard = options_.OperationName == kOpHardLinks;
  const bool reflink = options_.OperationName == kOpReflinks;
  const std::string name = EncodePath(record.FileName);
  const std::string keptName = EncodePath(kept.FileName);
  TFileDescriptor folder, keptFolder;
  if (TFileOutcome opened = OpenRecordFolder(record, folder); !opened.ok()) return opened;
  TFileState before, keptBefore;
  if (TFileOutcome checked = CheckRecordAt(folder.Get(), record, name, before); !checked.ok()) return checked;
  // A link replaces the file for good: the kept file must be there, be another file and, for
  // an equal-content result, hold the same bytes.
  if (TFileOutcome there = KeptState(kept, keptFolder, keptBefore); !there.ok()) return there;
  if (keptBefore.SameFile(before))
    return TFileOutcome::Skip(before.links > 1 ? TSkip::SameAsKept : TSkip::KeptItself);
  if (options_.FindMode == 1) {
    if (TFileOutcome same = CompareWithKept(folder.Get(), name, before, keptFolder.Get(), kept); !same.ok())
      return same;
  }
  // A hard link, and a shared block, only reach within one filesystem.
  if ((hard || reflink) && before.device != keptBefore.device) return TFileOutcome::Skip(TSkip::OtherFileSystem);
  // A link gives this name the kept file's owner and permissions: only between files that
  // already share them.
  if (!reflink && (before.uid != keptBefore.uid || before.gid != keptBefore.gid || before.mode != keptBefore.mode))
    return TFileOutcome::Skip(TSkip::OwnerDiffers);
  TFileDescriptor keptFile;
  if (reflink && OpenFileAt(keptFolder.Get(), keptName, keptFile) != 0) return TFileOutcome::Skip(TSkip::NoKeptCopy);
  if (options_.DryRun) {
    // The rehearsal tries a clone where the real run would make it.
    if (reflink && !CanCloneInto(keptFile.Get(), folder.Get())) return TFileOutcome::Skip(TSkip::NoReflink);
    Plan(&record, {},
         (hard ? u"Would replace by a hard link:  "
               : reflink ? u"Would replace by a copy sharing the blocks of the kept file:  "
                         : u"Would replace by a symbolic link:  ") +
             record.GetFullName() + u"  ->  " + kept.GetFullName());
    return TFileOutcome::Rehearsed();
  }
  if (BeforeFirstMove) BeforeFirstMove(record);
  // The kept file was not edited while the bytes were compared.
  if (TFileOutcome same = KeptUnchanged(kept, keptBefore, true); !same.ok()) return same;

  std::string temporary;
  TFileOutcome madeName = TFileOutcome::FromCall(EEXIST);
  for (int i = 0; i < 100 && madeName.Error.Code == EEXIST; ++i) {
    temporary = ScratchName(".vltr-link");
    if (hard) {
      madeName = TFileOutcome::FromCall(
          ::linkat(keptFolder.Get(), keptName.c_str(), folder.Get(), temporary.c_str(), 0) == 0 ? 0 : errno);
    } else if (reflink) {
      madeName = MakeReflinkAt(keptFile.Get(), folder.Get(), temporary, before);
    } else {
      // The link text is relative to the file's real folder, computed from the real paths, so
      // a link made through a linked folder still leads to the kept file.
      const std::string realFolder = OpenFolderRealPath(folder.Get());
      const std::string realKeptFolder = OpenFolderRealPath(keptFolder.Get());
      if (realFolder.empty() || realKeptFolder.empty()) return TFileOutcome::FromCall(ENOENT);
      std::string text = std::filesystem::path(realKeptFolder + keptName)
                             .lexically_relative(std::filesystem::path(realFolder))
                             .string();
      if (text.empty()) text = realKeptFolder + keptName;
      madeName = TFileOutcome::FromCall(::symlinkat(text.c_str(), folder.Get(), temporary.c_str()) == 0 ? 0 : errno);
    }
  }
  if (madeName.Error.Code == EXDEV) return TFileOutcome::Skip(TSkip::OtherFileSystem);
  if (!madeName.ok()) return madeName;
  const auto dropTemporary = [&](TFileOutcome result) {
    ::unlinkat(folder.Get(), temporary.c_str(), 0);
    return result;
  };
  // The new name holds the kept file's data (a link: the kept file itself).
  TFileState made;
  struct stat viaLink {};
  const bool good =
      StateAt(folder.Get(), temporary, made) == 0 &&
      (hard ? made.SameFile(keptBefore)
            : reflink ? made.regular && made.size == keptBefore.size
                      : ::fstatat(folder.Get(), temporary.c_str(), &viaLink, 0) == 0 &&
                            viaLink.st_dev == keptBefore.device && viaLink.st_ino == keptBefore.inode);
  if (!good) return dropTemporary(TFileOutcome::FromCall(EIO));

  const int exchanged = ExchangeAt(folder.Get(), temporary, name);
  if (exchanged == EINVAL || exchanged == ENOSYS) {
    // No exchange on this filesystem: the name is checked once more and replaced.
    TFileState again;
    if (!CheckRecordAt(folder.Get(), record, name, again).ok() || !again.SameVersion(before))
      return dropTemporary(TFileOutcome::Skip(TSkip::ReplacedMeanwhile));
    if (::renameat(folder.Get(), temporary.c_str(), folder.Get(), name.c_str()) != 0)
      return dropTemporary(TFileOutcome::FromCall(errno));
    if (before.links <= 1) freedBytes_.fetch_add(before.size, std::memory_order_relaxed);
    return TFileOutcome::Done();
  }
  if (exchanged != 0) return dropTemporary(TFileOutcome::FromCall(exchanged));
  // What came out of the name must be the checked file, and the kept file unchanged.
  TFileState out;
  TFileOutcome outcome = TFileOutcome::FromCall(StateAt(folder.Get(), temporary, out));
  if (outcome.ok() && !out.SameVersion(before)) outcome = TFileOutcome::Skip(TSkip::ReplacedMeanwhile);
  if (outcome.ok()) outcome = KeptUnchanged(kept, keptBefore, !hard);
  if (!outcome.ok()) {
    if (ExchangeAt(folder.Get(), temporary, name) != 0) {
      NoteAside(&record, EncodePath(record.Folder.str()) + temporary);
      return outcome;
    }
    return dropTemporary(std::move(outcome));
  }
  bool freed = false;
  std::pair<std::uint64_t, std::uint64_t> data{};
  if (!UnlinkLastName(folder.Get(), temporary, freed, data).ok())
    NoteAside(&record, EncodePath(record.Folder.str()) + temporary);
  if (freed) CountFreed(data, before.size);
  return TFileOutcome::Done();
}

void TDeleteFilesRun::RemoveEmptyFolders() {
  // Emptied folders go up to, but never including, a folder the user named; all by real
  // paths, so nothing is reached through a link.
  std::vector<std::string> roots;
  for (const TFolderItem& item : finder_.FolderList) {
    std::string root = RealFolder(EncodePath(item.Folder));
    if (!root.empty()) roots.push_back(std::move(root));
  }
  const auto removable = [&](const std::string& folder) {
    bool below = false;
    for (const std::string& root : roots) {
      if (folder == root) return false;
      if (AtOrBelow(folder, root)) below = true;
    }
    return below;
  };
  // Deepest first, so a parent is looked at after its children.
  std::vector<std::string> folders(deletedFolders_.begin(), deletedFolders_.end());
  std::sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) {
    return a.size() > b.size();
  });
  for (std::string folder : folders) {
    while (removable(folder)) {
      struct stat st {};
      if (::lstat(folder.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) break;
      if (::rmdir(folder.c_str()) != 0) {
        const int code = errno;
        if (code == ENOTEMPTY || code == EEXIST) break;
        if (code != ENOENT) {
          Line(u"Cannot delete empty folder ( " + CodeText(code) + u" ): " + DecodePath(folder));
          break;
        }
      } else {
        Line(u"Deleted empty folder: " + DecodePath(folder));
      }
      folder = FolderPart(folder.substr(0, folder.size() - 1));
    }
  }
}

// Stopped counts only when Stop left some checked file unhandled.
bool TDeleteFilesRun::Stopped() const {
  return StopAsked() &&
         (position_ < checkedCount_ || skippedByStop_.load(std::memory_order_relaxed) > 0);
}

std::u16string TDeleteFilesRun::SkipLine(const TDImage* record, TSkipReason reason) const {
  const auto entry = leftAlone_.find(record);
  const std::u16string kept =
      entry != leftAlone_.end() && entry->second.Kept ? entry->second.Kept->GetFullName() : u"";
  const std::u16string path = record->GetFullName();
  switch (reason) {
    case TSkip::ChangedSinceScan:
      return u"Skipped, changed since the scan (size or last-write time differs):  " + path;
    case TSkip::NoKeptCopy:
      return u"Skipped, no unchecked file of group " +
             Num(record->Group ? record->Group->GroupNumber : 0) +
             u" is left as it was scanned, so this may be the last copy:  " + path;
    case TSkip::SameAsKept:
      return path + u" is another name (hard link) of the kept file " + kept + u": nothing to free, left alone";
    case TSkip::KeptItself:
      return path + u" is the kept file " + kept +
             u" itself, reached by another path (a bind mount or a linked folder): nothing to free, left alone";
    case TSkip::FolderNotAsScanned:
      return u"Skipped, its folder is no longer the folder that was scanned (replaced or moved, "
             u"for example by a symbolic link):  " + path;
    case TSkip::OutsideFolderList:
      return u"Skipped, the real path of its folder lies outside the folders of the list:  " + path;
    case TSkip::ReplacedMeanwhile:
      return u"Skipped, the file changed while the run worked on it, so it was put back as it was:  " + path;
    case TSkip::KeptChanged:
      return u"Skipped, the kept copy " + kept +
             u" changed while the run worked, so this file was put back as it was:  " + path;
    case TSkip::OwnerDiffers:
      return u"Skipped, the kept file " + kept +
             u" has another owner, group or permissions, and a link would give this name its access "
             u"rights:  " + path;
    case TSkip::LinkInTarget:
      return u"Skipped, a symbolic link inside the target folder was refused:  " + path;
    case TSkip::ContentDiffers:
      return u"Skipped, its content differs from the kept copy " + kept + u":  " + path;
    case TSkip::DestinationIsSource:
      return u"Skipped, the destination is the file itself:  " + path;
    case TSkip::OtherFileSystem:
      return u"Skipped, the kept copy " + kept +
             u" lies on another filesystem, which a hard link or shared blocks cannot reach:  " + path;
    case TSkip::NoReflink:
      return u"Skipped, this filesystem cannot share blocks between files (reflinks need btrfs, "
             u"XFS with reflink, bcachefs or similar): the kept copy is " + kept + u":  " + path;
    case TSkip::BadEntry:
    case TSkip::None:
      break;
  }
  return u"Left alone, its group lists files outside the folder list or of different sizes:  " + path;
}

void TDeleteFilesRun::Report() {
  const bool stopped = Stopped();
  int errors = 0;
  bool longPath = false;
  std::vector<TDImage*> removed;
  const bool trash = IsDelete() && options_.PerformAction == 0;
  const std::u16string verb = trash ? u"move to the trash" : AsciiLowerCase(options_.OperationName);
  // A rehearsal lists what would be done in the order of the groups.
  for (const auto& group : finder_.GroupList)
    for (const TDImage* record : *group)
      if (const auto p = planned_.find(record); p != planned_.end()) Line(p->second);
  for (std::size_t i = finder_.FileList.size(); i-- > 0;) {
    TDImage* record = finder_.FileList[i].get();
    if (record->CheckState == csUnchecked) continue;
    if (const auto aside = leftAside_.find(record); aside != leftAside_.end())
      Line(u"Could not put " + record->GetFullName() + u" back under its name (the name was taken "
           u"meanwhile): it is now " + DecodePath(aside->second));
    const auto error = leftAlone_.find(record);
    if (error != leftAlone_.end()) {
      const TFileOutcome& outcome = error->second.Outcome;
      // Another name of the kept file frees nothing: left alone on purpose, not a failure.
      if (outcome.skipped(TSkip::SameAsKept) || outcome.skipped(TSkip::KeptItself)) {
        Line(SkipLine(record, outcome.Reason));
        continue;
      }
      ++errors;
      const int code = outcome.Error.Code;
      if (error->second.LineWritten) {
        // The line was written when it happened.
      } else if (outcome.Kind == TFileOutcome::TKind::Skipped) {
        if (outcome.Reason == TSkip::ChangedSinceScan) skippedChanged_ = true;
        Line(SkipLine(record, outcome.Reason));
      } else if (code == kNoHomeError && trash) {
        Line(u"Cannot move to the trash:  " + record->GetFullName() + u"  (" + U(kNoHomeMessage) + u")");
      } else if (code != 0) {
        std::u16string text = CodeText(code);
        if (code == kNoTrashError && trash)
          text += u", no trash can take files of this filesystem: delete them permanently instead";
        Line(u"Cannot " + verb + u" ( " + text + u" ):  " + record->GetFullName());
        if (IsPathTooLongError(code)) longPath = true;
      }
      continue;
    }
    if (const auto nk = notKept_.find(record); nk != notKept_.end())
      Line(u"Could not keep the " + U(nk->second) + u" of " + record->GetFullName() + u" on its " +
           (IsCopy() ? u"copy" : u"new place") + u".");
    if (IsCopy()) {
      if (done_.count(record)) ++processed_;
      continue;
    }
    // Deleted, moved, linked, or gone before the run: the record leaves the result. Files
    // not handed over (Stop, a group without a file to link to) stay as they are.
    if (done_.count(record) || notFound_.count(record)) {
      if (done_.count(record)) ++processed_;
      removed.push_back(record);
    }
  }
  failed_ = errors;
  if (!options_.DryRun) UpdateResult(removed);

  if (errors == 0) {
    Line(options_.DryRun ? u"Dry run complete: nothing was changed."
                         : stopped ? u"Operation aborted." : u"Operation complete.");
    return;
  }
  Line(u"");
  Line(u"Some files could not be deleted or moved and will remain checked in the list.");
  Line(u"Make sure they are not in use or located on a read-only file system and retry.");
  if (skippedChanged_) {
    Line(u"");
    Line(u"Files that changed since the scan were left as they are: scan again to compare them anew.");
  }
  if (longPath) {
    Line(u"");
    Line(U(LongPathAdviceLine1()));
    Line(U(LongPathAdviceLine2()));
  }
  Line(u"");
  Line(u"Solve File Move, Delete, or Copy Errors:");
  Line(kFileErrorsHelpUrl);
  if (options_.DryRun) {
    Line(u"");
    Line(u"Dry run complete: nothing was changed.");
  }
}

void TDeleteFilesRun::UpdateResult(const std::vector<TDImage*>& removed) {
  if (removed.empty()) return;
  std::unordered_set<const TDImage*> gone(removed.begin(), removed.end());
  for (TDImage* record : removed) {
    if (TDGroup* group = record->Group) {
      group->erase(std::remove(group->begin(), group->end(), record), group->end());
      record->Group = nullptr;
    }
  }
  // One pass over the list instead of one erase per record.
  auto& files = finder_.FileList;
  files.erase(std::remove_if(files.begin(), files.end(),
                             [&](const auto& p) { return gone.count(p.get()) != 0; }),
              files.end());
  finder_.FileCount.store(static_cast<std::int32_t>(files.size()), std::memory_order_relaxed);
}
