#pragma once
// "Protect system files and folders" for a result read from a project file. A scan with the
// protection on never lists a file in a system folder, but a project is only a file: its
// folder list may say "/" and its entries may name anything. Before a run acts on such a
// result, the checked files in system folders are set aside, judged by the real path of the
// file's folder (so a link in the folder list cannot lead around the protection).
#include <string>
#include <vector>

class TDFinder;
class TDImage;

// The checked files of finder whose folder lies in a folder a scan with the protection on
// leaves out (the system folders of GetSystemFolders: /usr, /etc, /opt, /var, other users'
// homes, ~/.config ...), in group order.
std::vector<TDImage*> CheckedFilesInSystemFolders(const TDFinder& finder);
