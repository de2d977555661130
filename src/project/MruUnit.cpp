/*
 * Keeps the recent-project paths in memory and loads and saves them through a TMruStore as the
 * slots MRU1 to MRU<MaxFiles>. OnChange fires after each change of the entries or of the display
 * settings. SetRegPath loads at once, and the destructor saves when a key is set. AddFile and
 * Choose reorder the list so the newest or chosen path comes first.
 */
#include "project/MruUnit.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <exception>

#include "platform/PathCodec.h"

namespace {

bool IsBlank(const std::u16string& s) {
  return std::all_of(s.begin(), s.end(), [](char16_t c) { return c == u' ' || c == u'\t'; });
}

bool FileExists(const std::u16string& path) {
  struct stat st {};
  // Anything stat finds that is not a directory counts, so a device or FIFO path also exists; stat
  // follows symbolic links.
  return stat(EncodePath(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Leaving the program cannot ask the user any more: the failure goes to stderr.
void ReportUnsaved(const std::u16string& reason) {
  std::fprintf(stderr, "veltrosa: the list of recent projects was not saved: %s\n", EncodePath(reason).c_str());
}

// Slot i is named MRU plus its decimal digits: 2 gives MRU2.
std::u16string SlotName(std::size_t i) {
  std::u16string name = u"MRU";
  for (char c : std::to_string(i)) name.push_back(static_cast<char16_t>(c));
  return name;
}

}  // namespace

// The digits are widened one by one from ASCII: 3 and "a.vpr" give "&3  a.vpr".
std::u16string MruCaption(std::size_t number, const std::u16string& text) {
  std::u16string caption = u"&";
  for (char c : std::to_string(number)) caption.push_back(static_cast<char16_t>(c));
  return caption + u"  " + text;
}

std::u16string MruFileGoneText(const std::u16string& path) {
  return u"The file ...\n\"" + path + u"\"\nno longer exists.";
}

TMostRecentFiles::TMostRecentFiles(TMruStore* store)
    : store_(store ? store : &DefaultMruStore()) {}

TMostRecentFiles::~TMostRecentFiles() {
  // An empty key, or one made only of blanks and tabs, means nothing is written.
  if (IsBlank(regPath_)) return;
  // A list that cannot be saved is not worth a failure on the way out, but it is logged.
  try {
    if (const TResult saved = SaveList(); !saved) ReportUnsaved(saved.Message);
  } catch (const std::exception& e) {
    ReportUnsaved(Utf8ToUtf16(e.what()));
  }
}

void TMostRecentFiles::Changed() const {
  if (OnChange) OnChange();
}

void TMostRecentFiles::SetMaxFiles(unsigned count) {
  // 0 becomes 1 and 12 becomes 8. Entries past the new limit stay until AddFile trims them, and
  // LoadList reads only this many slots.
  maxFiles_ = std::clamp(count, 1u, 8u);
  Changed();
}

void TMostRecentFiles::SetShowFullPath(bool on) {
  showFullPath_ = on;
  Changed();
}

void TMostRecentFiles::SetRegPath(const std::u16string& path) {
  regPath_ = path;
  LoadList();
}

void TMostRecentFiles::LoadList() {
  FileList.clear();
  // A missing slot ends the reading, but a blank one is skipped. So with MRU2 blank and MRU3 set,
  // MRU3 is still read.
  for (unsigned i = 1; i <= maxFiles_; ++i) {
    const std::optional<std::u16string> value = store_->ReadString(regPath_, SlotName(i));
    if (!value) break;
    if (IsBlank(*value)) continue;
    if (RemoveMissingFiles && !FileExists(*value)) continue;
    FileList.push_back(*value);
  }
  Changed();
}

TResult TMostRecentFiles::SaveList() const {
  store_->BeginWrite();
  // Every slot up to MaxFiles is written, and the ones past the list get empty strings, so the
  // entries of an earlier, longer list are cleared.
  for (unsigned i = 1; i <= maxFiles_; ++i)
    store_->WriteString(regPath_, SlotName(i), i <= FileList.size() ? FileList[i - 1] : u"");
  return store_->EndWrite();
}

// Paths are compared exactly: on Linux two names that differ in letter case are two files.
void TMostRecentFiles::AddFile(const std::u16string& path) {
  const auto found = std::find(FileList.begin(), FileList.end(), path);
  // A path that is already first changes nothing and fires no OnChange. Otherwise, with [A, B, C],
  // adding B gives [B, A, C] and adding D gives [D, A, B, C].
  if (found == FileList.begin() && found != FileList.end()) return;
  if (found != FileList.end()) FileList.erase(found);
  FileList.insert(FileList.begin(), path);
  while (FileList.size() > maxFiles_) FileList.pop_back();
  Changed();
}

std::vector<std::u16string> TMostRecentFiles::Captions() const {
  std::vector<std::u16string> captions;
  captions.reserve(FileList.size());
  for (std::size_t n = 0; n < FileList.size(); ++n) {
    const std::u16string& path = FileList[n];
    if (showFullPath_) {
      captions.push_back(MruCaption(n + 1, path));
    } else {
      const std::size_t slash = path.rfind(PathDelim);
      captions.push_back(MruCaption(n + 1, slash == std::u16string::npos ? path : path.substr(slash + 1)));
    }
  }
  return captions;
}

TMruChoice TMostRecentFiles::Choose(std::size_t index) {
  TMruChoice choice;
  if (index >= FileList.size()) return choice;
  choice.Valid = true;
  choice.Path = FileList[index];
  choice.Exists = FileExists(choice.Path);
  // An entry whose file exists moves to the front: choosing index 2 of [A, B, C] gives [C, A, B].
  // Index 0 changes nothing. A missing file's entry is dropped instead.
  if (choice.Exists) {
    if (index > 0) {
      FileList.erase(FileList.begin() + static_cast<std::ptrdiff_t>(index));
      FileList.insert(FileList.begin(), choice.Path);
      Changed();
    }
  } else {
    FileList.erase(FileList.begin() + static_cast<std::ptrdiff_t>(index));
    Changed();
  }
  return choice;
}
