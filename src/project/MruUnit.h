#pragma once
// The recent-projects list behind the "Reopen" submenu: the paths, most recent first, kept
// in the settings store as the string values "MRU1", "MRU2", ... of one key. The menu itself
// belongs to the main window; it asks this list for its captions and rebuilds itself when
// OnChange fires.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Result.h"

// Where the list is kept. The default store is the program's settings store; tests and
// other front ends may hand in their own.
class TMruStore {
public:
  virtual ~TMruStore() = default;
  // The value, or nothing when the key or the value does not exist.
  virtual std::optional<std::u16string> ReadString(const std::u16string& key,
                                                   const std::u16string& name) = 0;
  // Creates the key when needed; failures are not reported.
  virtual void WriteString(const std::u16string& key, const std::u16string& name,
                           const std::u16string& value) = 0;
  // Bracket the writes of one save, so the store can write them at once; EndWrite reports
  // whether they reached the store.
  virtual void BeginWrite() {}
  virtual TResult EndWrite() { return TResult::Success(); }
};

// The current user's settings store; keys are paths like "Software\\Orvalis\\Veltrosa\\".
TMruStore& DefaultMruStore();

// Tag of the menu items the list owns, so the window can find them again.
inline constexpr std::uint32_t MruItemTag = 0xBAD1DEA;

// The outcome of choosing an entry.
struct TMruChoice {
  bool Valid = false;   // the index named an entry
  bool Exists = false;  // its file exists: open it (the entry is now first); otherwise the
                        // entry has been removed and the window reports the missing file
  std::u16string Path;
};

class TMostRecentFiles {
public:
  explicit TMostRecentFiles(TMruStore* store = nullptr);
  // Saves the list when RegPath is set; errors are ignored.
  ~TMostRecentFiles();
  TMostRecentFiles(const TMostRecentFiles&) = delete;
  TMostRecentFiles& operator=(const TMostRecentFiles&) = delete;

  // Most entries kept: 0 stores 1, more than 8 stores 8; 4 for a new list. A smaller value
  // does not shorten the list at once (the next AddFile does).
  unsigned MaxFiles() const { return maxFiles_; }
  void SetMaxFiles(unsigned count);
  // Captions show the full path (true) or the file name only.
  bool ShowFullPath() const { return showFullPath_; }
  void SetShowFullPath(bool on);
  // Drop entries whose file is gone when loading.
  bool RemoveMissingFiles = false;
  // The key of the settings store that holds the list; setting it loads the list.
  const std::u16string& RegPath() const { return regPath_; }
  void SetRegPath(const std::u16string& path);

  // The entries, most recent first.
  std::vector<std::u16string> FileList;
  // Called whenever the entries or their captions change (the window rebuilds its menu).
  std::function<void()> OnChange;

  void LoadList();
  TResult SaveList() const;
  // Puts the path first; an entry of the same path further down moves up, and entries past
  // MaxFiles fall off the end.
  void AddFile(const std::u16string& path);
  // The menu captions "&1  path", "&2  path", ... in list order.
  std::vector<std::u16string> Captions() const;
  // The entry at index was chosen in the menu.
  TMruChoice Choose(std::size_t index);

private:
  void Changed() const;
  TMruStore* store_;
  unsigned maxFiles_ = 4;
  bool showFullPath_ = true;
  std::u16string regPath_;
};

// "&%d  %s": the entry number, two blanks and the text.
std::u16string MruCaption(std::size_t number, const std::u16string& text);

// The text of the message shown when a chosen entry's file is gone and the window has no
// handler of its own.
std::u16string MruFileGoneText(const std::u16string& path);
