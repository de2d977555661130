// 64-bit file sizes and offsets also in 32-bit builds.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif
#include "checking/DeleteFilesUnit.h"

#include "engine/DFinder.h"
#include "engine/DImage.h"
#include "engine/ThreadPool.h"
#include "platform/FileHelpers.h"
#include "platform/FileTime.h"
#include "platform/PathCodec.h"
#include "platform/TextCompare.h"
#include "platform/Trash.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

std::atomic<bool> OperationStopRequested{false};

namespace {

// File tasks may run for hours (huge files, slow network mounts): the pool's overrun limit is
// set far beyond any real task, so no task is ever given up.
constexpr auto kNoTaskTimeout = std::chrono::hours(24 * 365 * 10);

bool OperationStopped() { return OperationStopRequested.load(std::memory_order_relaxed); }

std::u16string U(std::string_view utf8) { return Utf8ToUtf16(utf8); }
std::u16string Num(long long n) { return U(std::to_string(n)); }

std::u16string CodeText(int code) {
  return u"0x" + U(ErrorCodeHex(code)) + u" - " + U(FileOperationErrorText(code));
}

std::string ParentFolder(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

// Collapses runs of '/' into one.
std::string SingleSlashes(std::string path) {
  path.erase(std::unique(path.begin(), path.end(), [](char a, char b) { return a == '/' && b == '/'; }),
             path.end());
  return path;
}

// 0 when path is still the regular file of the given size and last-write time; else
// kChangedSinceScan, or the errno of the failed look-up (ENOENT when it is gone).
int CheckUnchanged(const std::string& path, std::int64_t size, std::uint64_t modifiedTime) {
  struct statx sx {};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_SIZE | STATX_MTIME,
              &sx) != 0)
    return errno;
  const timespec mtime {static_cast<time_t>(sx.stx_mtime.tv_sec),
                        static_cast<long>(sx.stx_mtime.tv_nsec)};
  if (!S_ISREG(sx.stx_mode) || static_cast<std::int64_t>(sx.stx_size) != size ||
      TimespecToFileTime(mtime) != modifiedTime)
    return TDeleteFilesRun::kChangedSinceScan;
  return 0;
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
    {kOpDelete, u"Delete Files"}, {kOpDelete, u"Delete Files"}, {kOpMove, u"Move Files"},
    {kOpCopy, u"Copy Files"},     {kOpSymLinks, u"Create Symbolic Links"},
};

}  // namespace

std::u16string PerformOperationName(int performAction) {
  return performAction >= 0 && performAction <= 4 ? kActions[performAction].name : u"";
}

std::u16string PerformCaption(int performAction) {
  return performAction >= 0 && performAction <= 4 ? kActions[performAction].caption : u"";
}

TDeleteFilesRun::TDeleteFilesRun(TDFinder& finder, TDeleteFilesOptions options,
                                 TDeleteFilesHost& host)
    : finder_(finder), options_(std::move(options)), host_(host) {
  usedTargetNames_.reserve(100);
  errorCodes_.reserve(1000);
}

bool TDeleteFilesRun::IsDelete() const { return options_.OperationName == kOpDelete; }
bool TDeleteFilesRun::IsMove() const { return options_.OperationName == kOpMove; }
bool TDeleteFilesRun::IsCopy() const { return options_.OperationName == kOpCopy; }
bool TDeleteFilesRun::IsLinks() const { return options_.OperationName == kOpSymLinks; }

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

  if (IsDelete() && options_.PerformAction == 0) {
    if (!AllOnFixedDrives()) {
      if (!host_.Confirm(u"Some of the files you're trying to delete are on removable media or "
                         u"network drives.\r\nSuch files cannot be deleted to the Recycle Bin and "
                         u"will be deleted permanently.\r\n\r\nDo you want to continue?"))
        return TRunOutcome::Refused;
      // The user agreed: files whose filesystem has no usable trash are deleted for good.
      permanentFallback_ = true;
    }
    while (!RecycleBinHasRoom())
      if (!host_.Retry(u"You don't have enough space in your Recycle Bin to delete the files.\r\n"
                       u"Increase the Recycle Bin size and try again."))
        return TRunOutcome::Refused;
  }

  if (IsMove() || IsCopy()) {
    target_ = EncodePath(options_.MoveToFolder);
    struct stat st {};
    if (target_.empty() || ::stat(target_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return EndEarly(u"Target folder " + options_.MoveToFolder + u" doesn't exist!");
    if (target_.back() != '/') target_ += '/';
  }

  int checkedCount = 0;
  if (!CountAndCheckSpace(checkedCount)) return TRunOutcome::EndedEarly;

  RunGroups(checkedCount);

  host_.SetProgress(checkedCount, checkedCount);
  host_.ProcessMessages();
  const bool stopped = OperationStopped();
  host_.SetStatus(options_.OperationName +
                  (stopped ? u" operation aborted." : u" operation completed."));
  host_.SetProgress(0, 0);
  host_.ProcessMessages();

  if (options_.DeleteEmptyFolders && (IsDelete() || IsMove())) RemoveEmptyFolders();
  Report();
  return stopped ? TRunOutcome::Aborted : TRunOutcome::Completed;
}

bool TDeleteFilesRun::CountAndCheckSpace(int& checkedCount) {
  const bool needsSpace = IsMove() || IsCopy();
  std::int64_t freeBytes = -1, neededBytes = 0;
  std::uint64_t targetDevice = 0;
  std::u16string targetDrive;
  if (needsSpace) {
    struct statvfs64 vfs {};
    struct stat st {};
    if (::statvfs64(target_.c_str(), &vfs) == 0)
      freeBytes = static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize);
    if (::stat(target_.c_str(), &st) == 0) targetDevice = st.st_dev;
    targetDrive = U(MountOf(target_).mountPoint);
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
    Line(u"Not enough free disk space on drive " + targetDrive + u": !");
    return false;
  }
  return true;
}

void TDeleteFilesRun::RunGroups(int checkedCount) {
  host_.SetProgress(0, checkedCount);
  int position = 0;
  const std::u16string total = Num(checkedCount);
  TThreadPool pool(std::max(1, options_.Workers), options_.Priority, kNoTaskTimeout);

  for (const auto& groupPtr : finder_.GroupList) {
    if (OperationStopped()) break;
    TDGroup& group = *groupPtr;
    if (group.empty()) continue;
    host_.ProcessMessages();

    const TDImage* linkTarget = nullptr;
    for (const TDImage* record : group)
      if (record->CheckState == csUnchecked) {
        linkTarget = record;
        break;
      }
    // A snapshot: files not found leave the group while it is walked.
    groupFiles_.assign(group.begin(), group.end());
    for (auto it = groupFiles_.rbegin(); it != groupFiles_.rend() && !OperationStopped(); ++it) {
      TDImage* record = *it;
      if (record->CheckState == csUnchecked) continue;
      ++position;
      host_.SetProgress(position, checkedCount);
      const std::u16string fullName = record->GetFullName();
      std::string source = EncodePath(fullName);
      if (!Exists(source)) {
        Line(u"File not found: " + fullName);
        notFound_.insert(record);
        // After a copy the result stays as it was, so the record keeps its group then.
        if (!IsCopy() && record->Group) {
          TDGroup& owner = *record->Group;
          owner.erase(std::remove(owner.begin(), owner.end(), record), owner.end());
          record->Group = nullptr;
        }
        continue;
      }
      const std::u16string counter = u" (" + Num(position) + u"/" + total + u")";
      if (IsDelete()) {
        HandOver(pool, record, std::move(source), TDeleteWorker::tkDelete, {});
        host_.SetStatus(u"Deleting file..." + counter);
      } else if (IsMove() || IsCopy()) {
        host_.SetStatus((IsMove() ? u"Moving file..." : u"Copying file...") + counter);
        std::string destination = BuildDestination(*record);
        if (EnsureDestinationFolder(record, destination))
          HandOver(pool, record, std::move(source),
                   IsMove() ? TDeleteWorker::tkMove : TDeleteWorker::tkCopy, std::move(destination));
      } else if (IsLinks()) {
        MakeLink(record, linkTarget, group);
      }
    }
  }
  // The pool's end waits for every task handed over.
}

void TDeleteFilesRun::HandOver(TThreadPool& pool, TDImage* record, std::string source,
                               int taskKind, std::string destination) {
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
  task.Destination = std::move(destination);
  task.TaskKind = taskKind;
  task.Record = record;
  task.ExpectedSize = record->Size;
  task.ExpectedModifiedTime = record->ModifiedTime;
  task.Run = this;
  ++handedOver_;
  pool.QueueWork(&TDeleteFilesRun::RunTask, &task);
}

void TDeleteFilesRun::RunTask(void* data) {
  auto& task = *static_cast<TDeleteWorker*>(data);
  ExecuteTask(task);
  TDeleteFilesRun& run = *task.Run;
  std::lock_guard<std::mutex> guard(run.lock_);
  run.freeTasks_.push_back(&task);  // the last touch of the task
}

void TDeleteFilesRun::ExecuteTask(TDeleteWorker& task) {
  if (OperationStopped()) return;  // queued before Stop: skipped, the file stays checked
  TDeleteFilesRun& run = *task.Run;
  int code = 0;
  // Only the file the result describes is deleted or moved away.
  if (task.TaskKind != TDeleteWorker::tkCopy)
    code = CheckUnchanged(task.Source, task.ExpectedSize, task.ExpectedModifiedTime);
  if (code == 0) {
    switch (task.TaskKind) {
      case TDeleteWorker::tkMove:
        code = MovePath(task.Source, task.Destination);
        break;
      case TDeleteWorker::tkCopy:
        code = CopyPath(task.Source, task.Destination);
        break;
      default:
        code = DeletePath(task.Source, run.options_.PerformAction == 0);
        if (code == kNoTrashError && run.permanentFallback_ && !IsOnFixedDrive(task.Source))
          code = DeletePath(task.Source, false);
        break;
    }
  }
  if (code != 0)
    run.SetError(task.Record, code);
  else
    run.MarkDone(task.Record, task.Source, task.TaskKind != TDeleteWorker::tkCopy);
}

void TDeleteFilesRun::SetError(const TDImage* record, int code) {
  std::lock_guard<std::mutex> guard(lock_);
  errorCodes_[record] = code;
}

void TDeleteFilesRun::MarkDone(const TDImage* record, const std::string& source,
                               bool freesFolder) {
  std::lock_guard<std::mutex> guard(lock_);
  done_.insert(record);
  if (freesFolder) deletedFolders_.insert(ParentFolder(source));
}

std::string TDeleteFilesRun::BuildDestination(const TDImage& record) {
  const std::string folder = EncodePath(record.Folder.str());
  std::u16string name = record.FileName;
  std::string destFolder;
  if (options_.KeepFolderStructure) {
    // /home/u/a/x.jpg into /mnt/dups becomes /mnt/dups/home/u/a/x.jpg.
    destFolder = SingleSlashes(target_ + folder);
  } else {
    destFolder = target_;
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

bool TDeleteFilesRun::EnsureDestinationFolder(TDImage* record, const std::string& destination) {
  const std::string folder = ParentFolder(destination);
  const int code = ForceFolders(folder);
  if (code == 0) return true;
  const std::u16string line = u"Cannot create folder ( code: " + CodeText(code) + u" ): " +
                              DecodePath(folder);
  SetError(record, code);
  if (reportedFolderErrors_.insert(line).second) Line(line);
  return false;
}

void TDeleteFilesRun::MakeLink(TDImage* record, const TDImage* target, const TDGroup& group) {
  if (!target) {
    Line(u"Group " + Num(group.GroupNumber) +
         u" doesn't contain an unchecked file to create symboilc links to.");
    return;
  }
  const std::u16string fullName = record->GetFullName();
  const std::u16string targetName = target->GetFullName();
  const std::string path = EncodePath(fullName);
  const std::string targetPath = EncodePath(targetName);
  const auto failed = [&](const std::u16string& line) {
    SetError(record, 0);  // the line is written here
    Line(line);
  };
  const std::u16string linkError =
      u"Error while creating symboilc links of file " + fullName + u" to " + targetName + u".";

  if (CheckUnchanged(path, record->Size, record->ModifiedTime) != 0) {
    skippedChanged_ = true;
    return failed(u"Skipped, changed since the scan (size or last-write time differs):  " + fullName);
  }
  // Replacing a file by a link to something else would lose it: the kept file must be there.
  if (CheckUnchanged(targetPath, target->Size, target->ModifiedTime) != 0) {
    skippedChanged_ = true;
    return failed(u"Skipped, the file to link to is missing or changed since the scan:  " +
                  targetName + u"  (for " + fullName + u")");
  }

  // The link text is relative to the file's folder when it can be.
  const std::string folder = ParentFolder(path);
  std::string linkText =
      std::filesystem::path(targetPath).lexically_relative(std::filesystem::path(folder)).string();
  if (linkText.empty()) linkText = targetPath;

  // The link is made under a temporary name that never replaces a file, checked to lead to
  // the kept file, then renamed over the duplicate in one step: the duplicate's name is never
  // without a file, and on any failure the duplicate is untouched.
  const auto dot = path.find_last_of('.');
  const std::string stem = dot != std::string::npos && dot > folder.size() ? path.substr(0, dot) : path;
  std::string temporary;
  for (int i = 0; i < 1000; ++i) {
    temporary = stem + ".tmp$_$" + (i ? std::to_string(i) : std::string());
    if (::symlink(linkText.c_str(), temporary.c_str()) == 0) break;
    if (errno != EEXIST) {
      temporary.clear();
      break;
    }
    temporary.clear();
  }
  if (temporary.empty()) return failed(linkError);
  struct stat viaLink {}, kept {};
  const bool leadsToTarget = ::stat(temporary.c_str(), &viaLink) == 0 &&
                             ::stat(targetPath.c_str(), &kept) == 0 &&
                             viaLink.st_dev == kept.st_dev && viaLink.st_ino == kept.st_ino;
  if (!leadsToTarget || CheckUnchanged(path, record->Size, record->ModifiedTime) != 0 ||
      ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return failed(linkError);
  }
  MarkDone(record, path, false);
}

void TDeleteFilesRun::RemoveEmptyFolders() {
  // Only folders strictly below a scanned folder go; the scanned folders themselves stay.
  std::vector<std::string> roots;
  for (const TFolderItem& item : finder_.FolderList) {
    std::string root = EncodePath(item.Folder);
    if (root.empty()) continue;
    if (root.back() != '/') root += '/';
    roots.push_back(std::move(root));
  }
  const auto belowRoot = [&](const std::string& folder) {
    return std::any_of(roots.begin(), roots.end(), [&](const std::string& root) {
      return folder.size() > root.size() && folder.compare(0, root.size(), root) == 0;
    });
  };
  // Deepest first, so a parent is looked at after its children.
  std::vector<std::string> folders(deletedFolders_.begin(), deletedFolders_.end());
  std::sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) {
    return a.size() > b.size();
  });
  std::unordered_set<std::string> seen;
  for (std::string folder : folders) {
    while (belowRoot(folder) && seen.insert(folder).second) {
      if (::rmdir(folder.c_str()) != 0) {
        const int code = errno;
        if (code == ENOTEMPTY || code == EEXIST) break;
        if (code != ENOENT) {
          Line(u"Cannot delete empty folder ( code: " + CodeText(code) + u" ): " + DecodePath(folder));
          break;
        }
      } else {
        Line(u"Deleted empty folder: " + DecodePath(folder));
      }
      folder = ParentFolder(folder.substr(0, folder.size() - 1));
    }
  }
}

void TDeleteFilesRun::Report() {
  const bool stopped = OperationStopped();
  int errors = 0;
  bool longPath = false;
  std::vector<TDImage*> removed;
  const std::u16string verb = AsciiLowerCase(options_.OperationName);
  for (std::size_t i = finder_.FileList.size(); i-- > 0;) {
    TDImage* record = finder_.FileList[i].get();
    if (record->CheckState == csUnchecked) continue;
    const auto error = errorCodes_.find(record);
    if (error != errorCodes_.end()) {
      ++errors;
      const int code = error->second;
      if (code == kChangedSinceScan) {
        skippedChanged_ = true;
        Line(u"Skipped, changed since the scan (size or last-write time differs):  " +
             record->GetFullName());
      } else if (code != 0) {
        std::u16string text = CodeText(code);
        if (code == kNoTrashError && IsDelete() && options_.PerformAction == 0)
          text += u", no trash can take files of this filesystem: delete them permanently instead";
        Line(u"Cannot " + verb + u" ( code: " + text + u" ):  " + record->GetFullName());
        if (IsPathTooLongError(code)) longPath = true;
      }
      continue;
    }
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
  UpdateResult(removed);

  if (errors == 0) {
    Line(stopped ? u"Operation aborted." : u"Operation complete.");
    return;
  }
  Line(u"");
  Line(u"Some files could not be deleted or moved and will remain checked in the list.");
  Line(u"Make sure they are not in use or located on a read-only media and retry.");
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
}

void TDeleteFilesRun::UpdateResult(const std::vector<TDImage*>& removed) {
  if (removed.empty()) return;
  std::unordered_set<const TDImage*> gone(removed.begin(), removed.end());
  for (TDImage* record : removed) {
    if (TDGroup* group = record->Group) {
      group->erase(std::remove(group->begin(), group->end(), record), group->end());
      record->Group = nullptr;
    }
    const auto bucket = finder_.SizeBuckets.find(record->Size);
    if (bucket != finder_.SizeBuckets.end()) {
      auto& list = bucket->second;
      list.erase(std::remove(list.begin(), list.end(), record), list.end());
    }
  }
  // One pass over the list instead of one erase per record.
  auto& files = finder_.FileList;
  files.erase(std::remove_if(files.begin(), files.end(),
                             [&](const auto& p) { return gone.count(p.get()) != 0; }),
              files.end());
  finder_.FileCount.store(static_cast<std::int32_t>(files.size()), std::memory_order_relaxed);
}
