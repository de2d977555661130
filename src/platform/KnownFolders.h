#pragma once
// Well-known folders of the user and of the system. Every folder is returned with a trailing
// '/'; a folder that cannot be found is empty. The XDG variables are honoured.
#include <string>
#include <vector>

// $HOME (or the password database's home when HOME is unset).
std::u16string HomeFolder();
// The folder holding every user's home: /home/.
std::u16string ProfilesFolder();
// $XDG_CONFIG_HOME, $XDG_DATA_HOME, $XDG_CACHE_HOME, or ~/.config/, ~/.local/share/, ~/.cache/.
std::u16string ConfigFolder();
std::u16string DataFolder();
std::u16string CacheFolder();
// The XDG desktop and documents folders: $XDG_DESKTOP_DIR / $XDG_DOCUMENTS_DIR, else the
// entry of ~/.config/user-dirs.dirs, else ~/Desktop/ and ~/Documents/.
std::u16string UserDesktopFolder();
// The documents folder is created when it is missing (empty when that fails).
std::u16string UserDocumentsFolder();

// The folders that protection keeps the scan out of.
struct TSystemFolders {
  std::u16string Profile;                     // the user's home
  std::u16string Profiles;                    // the folder holding all homes
  std::vector<std::u16string> AppDataParents; // ~/.config/, ~/.local/, ~/.cache/ (+ XDG values)
  std::vector<std::u16string> SystemRoots;    // /bin/ /boot/ /etc/ /lib*/ /sbin/ /usr/
  std::u16string ProgramFiles;                // /opt/
  std::u16string CommonAppData;               // /var/
  std::u16string Desktop;                     // the XDG desktop folder
};
TSystemFolders GetSystemFolders();
