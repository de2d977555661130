#pragma once
// "Protect system files and folders" for a result read from a project file. A scan with the
// protection on never lists a file in a system folder, but a project is only a file: its
// folder list may say "/" and its entries may name anything. Before a run acts on such a
// result, the checked files in system folders are set aside, judged by the real path of the
// file's folder (so a link in the folder list cannot lead around the protection).
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class TDFinder;
class TDImage;

// The checked files of finder whose folder lies in a folder a scan with the protection on
// leaves out (the system folders of GetSystemFolders: /usr, /etc, /opt, /var, other users'
// homes, ~/.config ...), in group order.
std::vector<TDImage*> CheckedFilesInSystemFolders(const TDFinder& finder);

// Sets the checked files in system folders aside for one run: while it lives they are
// unchecked (so the run leaves them alone; each is passed to report first), and when it goes
// they are checked again, those still in the result, so a project written back lists them as
// they were. Nothing happens when protect is false.
//
//   const TSystemFilesAside aside(finder, protect, [&](const TDImage& f) { Say(f); });
//   run.RunOperation();   // aside.Count() files were not handled
class TSystemFilesAside {
public:
  TSystemFilesAside(TDFinder& finder, bool protect, const std::function<void(const TDImage&)>& report);
  ~TSystemFilesAside();
  TSystemFilesAside(const TSystemFilesAside&) = delete;
  TSystemFilesAside& operator=(const TSystemFilesAside&) = delete;
  int Count() const { return static_cast<int>(aside_.size()); }

private:
  TDFinder& finder_;
  std::vector<std::pair<const TDImage*, std::uint8_t>> aside_;
};
