#pragma once
// The program's user guide: HTML pages installed with the program (share/veltrosa/guide),
// opened in the default browser. Help topics are numbers; each has one page of the guide.
//
// The maker's pages below are one constant each. A value that starts with "http" is opened
// as a web address; any other value names a page of the guide.
#include <QString>
#include <QUrl>

class QWidget;

// Help topics of the windows.
inline constexpr int kHelpContents = 1000;    // "Help" (F1): the guide's first page
inline constexpr int kHelpMainWindow = 1010;  // F1 in the main window
inline constexpr int kHelpOptions = 1011;     // F1 in the Options dialog
inline constexpr int kHelpFolders = 1020;     // the folder list and its two flags
inline constexpr int kHelpAfterScan = 1030;   // the after-scan actions
inline constexpr int kHelpFileErrors = 1040;  // move, delete and copy errors

// The maker's pages.
inline constexpr char kHomePage[] = "index.html";
inline constexpr char kSupportPage[] = "support.html";
inline constexpr char kFaqPage[] = "faq.html";
// The help article on excluding a folder from auto-check (the folder list's help button).
inline constexpr char kFolderHelpPage[] = "folders.html#exclude-from-auto-check";
// "Tell A Friend": a new message with no recipient.
inline constexpr char kTellAFriendSubject[] = "A duplicate file finder for Linux: Veltrosa";
inline constexpr char kTellAFriendBody[] =
    "Hi,\n\nI use Veltrosa to find duplicate files. It compares files by name, size or content, "
    "also finds similar files and names, and lets you check the copies you want to remove, move "
    "or replace by links, with everything else left as it is.\n";

// The guide's page file of a topic ("index.html" for an unknown topic).
QString HelpTopicPage(int topic);
// The folder of the installed guide: share/veltrosa/guide beside the program's bin/ folder
// (an installed program, or the build tree), else the folder it is installed to.
QString HelpFolder();
// The address of a page ("faq.html", "folders.html#anchor") or of a web address.
QUrl HelpPageUrl(const QString& page);
// Opens the page of a topic in the default browser; false (after an error box naming the
// missing file) when the guide is not installed or no browser could be started.
bool ShowHelpTopic(int topic, QWidget* owner = nullptr);
// Opens one of the maker's pages (one of the constants above).
bool OpenMakerPage(const QString& page, QWidget* owner = nullptr);
// The mailto: address of "Tell A Friend".
QUrl TellAFriendUrl();
bool TellAFriend(QWidget* owner = nullptr);
