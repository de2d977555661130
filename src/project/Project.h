#pragma once
// The project: a scan result kept on disk (".vltr"). TProject knows the project's file name
// and whether the result has changed since it was written; it writes the result of the scan
// controller as a project file, reads one back, and exports the result as CSV or XML.
//
// File layout: a signed 32-bit little-endian length N, then N bytes of UTF-8 text: the tag
// "dpckd" followed by a one-line XML text whose every UTF-16 code unit is XORed with one of
// two fixed values by the parity of its position.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/DFinder.h"
#include "platform/Result.h"

// The four scan settings a project carries. The caller fills them from the settings before
// saving and applies them after opening (the settings object lives above this layer).
struct TProjectSettings {
  std::int32_t FindMode = 0;  // 0..5, see the comparison methods
  float Similarity = 95.0f;   // percent
  bool DoNotCompareExt = false;
  bool ScanEqualExtOnly = false;
};

// Called with the running count of files written or read, every 10,000 files, so a window
// can keep painting. It must not change the result.
using TProjectProgress = std::function<void(std::int64_t filesDone)>;

// Everything a project file holds, read into objects of their own before they replace the
// current result.
struct TProjectContent {
  TProjectSettings Settings;
  TRecordList FileList;
  std::vector<std::unique_ptr<TDGroup>> GroupList;
  std::vector<TFolderItem> FolderList;
};

inline constexpr std::u16string_view UntitledProjectName = u"untitled.vltr";
inline constexpr std::int64_t ProgressEvery = 10000;

class TProject {
public:
  explicit TProject(TDFinder& finder) : Finder(finder) {}

  TDFinder& Finder;
  // Full path of the project file; a new project has the bare name "untitled.vltr".
  std::u16string FileName{UntitledProjectName};
  // True while the result has changes that are not in the file.
  bool Modified = true;
  // Written by Save, filled by Open.
  TProjectSettings Settings;
  TProjectProgress OnProgress;

  // True while the project has never been saved or opened: "Save Project" then asks for a
  // name first. Only the bare "untitled.vltr" counts, not a path ending with it.
  bool IsUntitled() const { return FileName == UntitledProjectName; }

  // Writes the project file at FileName. A failure leaves any previous file of that name as
  // it was; its message is "Error while saving <path>" CR LF and the system's reason, its
  // code the errno of the write (ENOMEM when the file image does not fit in memory). Does not
  // touch Modified.
  TResult Save();
  // Sets FileName first (it keeps the new path even when saving fails), then saves.
  TResult SaveAs(const std::u16string& path);
  // Reads a project file and makes it the current result: groups and records replace the
  // scan controller's, the folder list replaces its folder list and Settings gets the
  // file's settings; FileName becomes path and Modified false. A file that cannot be read
  // or is not a sound project is refused with a message naming it and what is wrong (code:
  // the errno of the read, EBADMSG for a damaged file, ENOMEM), and then nothing changes.
  TResult Open(const std::u16string& path);

  // The CSV and XML exports of the current result, replacing any file of that name. The
  // message of a failure is "Error while exporting to <path>" CR LF and the reason.
  TResult ExportCsv(const std::u16string& path);
  TResult ExportXml(const std::u16string& path);
};

// The window caption: title, " - [", the file name, "]" and " *" while modified.
std::u16string ProjectCaption(std::u16string_view title, const TProject& project);

// The project file image of a result.
std::string BuildProjectFile(const TDFinder& finder, const TProjectSettings& settings,
                             const TProjectProgress& progress = {});
// The plain XML text of a project file image (what "veltrosa-cli show" prints). A failure
// (EBADMSG) says what is wrong.
TResult DecodeProjectFile(std::string_view image, std::u16string& xml);
// Reads a project file image into content. A failure (EBADMSG) has a sentence on what is
// wrong; content is then unspecified.
TResult ParseProjectFile(std::string_view image, TProjectContent& content,
                         const TProjectProgress& progress = {});
// The same from the plain XML text of a project.
TResult ParseProjectXml(std::u16string_view xml, TProjectContent& content,
                        const TProjectProgress& progress = {});
// Puts content into the scan controller in place of its result and folder list.
void InstallProjectContent(TProjectContent&& content, TDFinder& finder);
