/*
 * Builds a read-only properties window for one path. The path is split into name and folder at the
 * last slash. The entry is read with StatPath and once more with lstat for the owner and group.
 * Each value goes into a selectable label whose object name is the field name, which Field later
 * looks up. If either read fails, error_ keeps the errno, and the window shows only Name, Folder
 * and an Error line.
 */
#include "checking/forms/PropertiesForm.h"

#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include "platform/DirList.h"
#include "platform/FileHelpers.h"
#include "platform/FileTime.h"
#include "platform/PathCodec.h"
#include "widgets/QtText.h"

namespace {

// "rw-r--r-- (0644)", with the set-id and sticky bits where they are set.
QString PermissionsText(std::uint32_t mode) {
  // Each of the nine letters stays when its bit is set, testing from 0400 (owner read) down to
  // 0001 (others execute). Example: mode 0100644 gives "rw-r--r-- (0644)".
  QString s = QStringLiteral("rwxrwxrwx");
  for (int i = 0; i < 9; ++i)
    if (!(mode & (0400u >> i))) s[i] = QLatin1Char('-');
  // Set-id and sticky bits replace the execute letter: lowercase when execute is also set,
  // uppercase when it is not. Example: 04755 gives "rwsr-xr-x (4755)".
  if (mode & S_ISUID) s[2] = (mode & S_IXUSR) ? QLatin1Char('s') : QLatin1Char('S');
  if (mode & S_ISGID) s[5] = (mode & S_IXGRP) ? QLatin1Char('s') : QLatin1Char('S');
  if (mode & S_ISVTX) s[8] = (mode & S_IXOTH) ? QLatin1Char('t') : QLatin1Char('T');
  // Masking with 07777 keeps the twelve permission bits, which are printed in octal and
  // zero-padded to four digits.
  return QStringLiteral("%1 (%2)").arg(s).arg(mode & 07777, 4, 8, QLatin1Char('0'));
}

// getpwuid_r fills the caller's buffer instead of a shared static result. If the call fails, finds
// no entry or the 4096-byte buffer is too small, only the number is shown, e.g. "1000" instead of
// "name (1000)".
QString UserText(uid_t uid) {
  struct passwd pw, *found = nullptr;
  char buffer[4096];
  if (getpwuid_r(uid, &pw, buffer, sizeof buffer, &found) == 0 && found)
    return QStringLiteral("%1 (%2)").arg(QString::fromLocal8Bit(found->pw_name)).arg(uid);
  return QString::number(uid);
}

// Same lookup and fallback as UserText, for the group database.
QString GroupText(gid_t gid) {
  struct group gr, *found = nullptr;
  char buffer[4096];
  if (getgrgid_r(gid, &gr, buffer, sizeof buffer, &found) == 0 && found)
    return QStringLiteral("%1 (%2)").arg(QString::fromLocal8Bit(found->gr_name)).arg(gid);
  return QString::number(gid);
}

// A regular file is named by the MIME type guessed from its extension alone, without reading its
// contents; an empty description falls back to "File". Any type other than the three named becomes
// "Special file".
QString TypeText(TFileType type, const QString& name) {
  switch (type) {
    case TFileType::Regular: {
      const QMimeType mime = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
      return mime.comment().isEmpty() ? QStringLiteral("File") : mime.comment();
    }
    case TFileType::Directory: return QStringLiteral("Folder");
    case TFileType::Symlink: return QStringLiteral("Symbolic link");
    default: return QStringLiteral("Special file");
  }
}

}  // namespace

TPropertiesForm::TPropertiesForm(const QString& path, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("PropertiesForm"));
  // Example: "/a/b.txt" gives the name "b.txt" and the folder "/a/", keeping the trailing slash. A
  // path without a slash is all name, with an empty folder.
  const std::u16string upath = path.toStdU16String();
  const auto slash = upath.rfind(u'/');
  const QString name = Q(slash == std::u16string::npos ? upath : upath.substr(slash + 1));
  const QString folder = Q(slash == std::u16string::npos ? std::u16string() : upath.substr(0, slash + 1));
  setWindowTitle(QStringLiteral("Properties of %1").arg(name));

  auto* fields = new QFormLayout;
  // The label's object name is the field name without the colon, and that is what Field finds.
  auto add = [&](const QString& field, const QString& value) {
    auto* label = new QLabel(value, this);
    label->setObjectName(field);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    label->setMinimumWidth(380);
    fields->addRow(field + QLatin1Char(':'), label);
  };
  add(QStringLiteral("Name"), name);
  add(QStringLiteral("Folder"), folder);

  TDirEntry entry;
  // Both reads must succeed. StatPath supplies the type, size, times, mode and link count, and
  // lstat adds the uid and gid. errno is read right after the failing lstat, before any other call
  // can change it.
  error_ = StatPath(upath, entry, false);
  struct stat st {};
  if (error_ == 0 && ::lstat(EncodePath(upath).c_str(), &st) != 0) error_ = errno;
  if (error_ != 0) {
    add(QStringLiteral("Error"),
        QStringLiteral("The file cannot be read: %1. It may have been moved or deleted since the scan.")
            .arg(QString::fromLocal8Bit(std::strerror(error_))));
  } else {
    // The size appears twice: FormatByteSize's short form, and the exact byte count with the
    // locale's digit grouping.
    const QString bytes = QLocale().toString(static_cast<qlonglong>(entry.Size));
    add(QStringLiteral("Type"), TypeText(entry.Type, name));
    add(QStringLiteral("Size"), QStringLiteral("%1 (%2 bytes)")
                                    .arg(QString::fromStdString(FormatByteSize(entry.Size)), bytes));
    add(QStringLiteral("Created"), Q(FileTimeToDisplayText(entry.CreationTime)));
    add(QStringLiteral("Modified"), Q(FileTimeToDisplayText(entry.LastWriteTime)));
    add(QStringLiteral("Accessed"), Q(FileTimeToDisplayText(entry.LastAccessTime)));
    add(QStringLiteral("Permissions"), PermissionsText(entry.Mode));
    add(QStringLiteral("Owner"), UserText(st.st_uid));
    add(QStringLiteral("Group"), GroupText(st.st_gid));
    add(QStringLiteral("Links"), QString::number(entry.LinkCount));
  }

  CloseButton = new QPushButton(QStringLiteral("Close"), this);
  CloseButton->setObjectName(QStringLiteral("CloseButton"));
  CloseButton->setDefault(true);
  connect(CloseButton, &QPushButton::clicked, this, &QDialog::accept);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(CloseButton);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

TPropertiesForm::~TPropertiesForm() = default;

// Searches every descendant by object name. A name that was never added, such as Size after a read
// error, gives an empty string.
QString TPropertiesForm::Field(const QString& name) const {
  const auto* label = findChild<QLabel*>(name);
  return label ? label->text() : QString();
}
