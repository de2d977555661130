/*
 * Maps help topics to pages of the installed HTML guide, builds file or web URLs for them, and
 * hands them to the desktop through QDesktopServices. An error box is shown when a local page is
 * missing or nothing can open the URL. It also builds the mailto link of Tell A Friend.
 */
#include "widgets/HelpTopics.h"

#include "widgets/MsgBoxes.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrlQuery>

#ifndef VELTROSA_HELP_DIR
// Compile-time fallback used when the build does not define the guide folder.
#define VELTROSA_HELP_DIR "/usr/local/share/veltrosa/guide"
#endif

// kHelpContents has no case of its own and falls to index.html, as does any unknown number.
QString HelpTopicPage(int topic) {
  switch (topic) {
    case kHelpMainWindow: return QStringLiteral("main-window.html");
    case kHelpOptions: return QStringLiteral("options.html");
    case kHelpFolders: return QStringLiteral("folders.html");
    case kHelpAfterScan: return QStringLiteral("after-scan.html");
    case kHelpFileErrors: return QStringLiteral("file-errors.html");
    default: return QStringLiteral("index.html");
  }
}

QString HelpFolder() {
  // bin/veltrosa and share/veltrosa/guide both under the prefix; the build tree copies the
  // guide to the same place relative to its program.
  const QString besideProgram =
      QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/veltrosa/guide"));
  // The presence of index.html decides. For example, a program in /opt/v/bin uses
  // /opt/v/share/veltrosa/guide when that folder holds index.html.
  if (QFileInfo(besideProgram + QStringLiteral("/index.html")).isFile()) return besideProgram;
  return QStringLiteral(VELTROSA_HELP_DIR);
}

QUrl HelpPageUrl(const QString& page) {
  // Web addresses are passed through unchanged; no guide folder is involved.
  if (page.startsWith(QLatin1String("http:")) || page.startsWith(QLatin1String("https:")))
    return QUrl(page);
  // Example: "folders.html#exclude-from-auto-check" becomes the file <guide>/folders.html with the
  // fragment "exclude-from-auto-check".
  const qsizetype hash = page.indexOf(QLatin1Char('#'));
  QUrl url = QUrl::fromLocalFile(HelpFolder() + QLatin1Char('/') + page.left(hash < 0 ? page.size() : hash));
  if (hash >= 0) url.setFragment(page.mid(hash + 1));
  return url;
}

namespace {

bool OpenUrl(const QUrl& url, QWidget* owner) {
  // Only local files are checked for existence; mailto and web URLs go straight to openUrl. The CR
  // LF line ends become lines in the box through BoxText.
  if (url.isLocalFile() && !QFileInfo(url.toLocalFile()).isFile()) {
    ErrorBox(QStringLiteral("The help page \"%1\" is not installed.\r\n"
                            "Reinstall Veltrosa to get its user guide back.")
                 .arg(url.toLocalFile()),
             owner);
    return false;
  }
  // openUrl returns false when no handler for the scheme could be started.
  if (QDesktopServices::openUrl(url)) return true;
  ErrorBox(QStringLiteral("Could not open \"%1\": no web browser or mail program is set up.\r\n"
                          "Set a default browser in your desktop's settings and try again.")
               .arg(url.toString()),
           owner);
  return false;
}

}  // namespace

bool ShowHelpTopic(int topic, QWidget* owner) { return OpenUrl(HelpPageUrl(HelpTopicPage(topic)), owner); }

bool OpenMakerPage(const QString& page, QWidget* owner) { return OpenUrl(HelpPageUrl(page), owner); }

QUrl TellAFriendUrl() {
  QUrl url(QStringLiteral("mailto:"));
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("subject"), QString::fromUtf8(kTellAFriendSubject));
  query.addQueryItem(QStringLiteral("body"), QString::fromUtf8(kTellAFriendBody));
  url.setQuery(query);
  return url;
}

bool TellAFriend(QWidget* owner) { return OpenUrl(TellAFriendUrl(), owner); }
