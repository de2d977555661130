/*
 * Builds the rename dialog: two disabled fields show the file's current name split into base name
 * and extension, and two editable fields start with the same parts for the user to change. "OK"
 * hands both edited parts to RenameFile. A failed rename shows its message and keeps the dialog
 * open; a successful one accepts it.
 */
#include "checking/forms/RenameFileForm.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "checking/RenameFileUnit.h"
#include "engine/DImage.h"
#include "widgets/MsgBoxes.h"
#include "widgets/DialogButtons.h"

namespace {

// A read-only edit is also disabled, so it cannot take focus or be reached with Tab; only the two
// "New" fields can be edited.
QLineEdit* NewEdit(const QString& objectName, const QString& text, bool readOnly, QWidget* parent) {
  auto* edit = new QLineEdit(text, parent);
  edit->setObjectName(objectName);
  if (readOnly) {
    edit->setReadOnly(true);
    edit->setEnabled(false);
  }
  return edit;
}

}  // namespace

// The window flags leave only a title and a close button on the frame.
TRenameFileForm::TRenameFileForm(TDImage& file, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      file_(file) {
  setObjectName(QStringLiteral("RenameFileForm"));
  setWindowTitle(QStringLiteral("Rename File"));
  // The name is split once here. The extension keeps its dot, so NewExt starts as, for example,
  // ".jpg", and the user edits it with the dot.
  const QString name = QString::fromStdU16String(NameWithoutExtension(file.FileName.str()));
  const QString ext = QString::fromStdU16String(ExtensionWithDot(file.FileName.str()));

  OldFileName = NewEdit(QStringLiteral("OldFileName"), name, true, this);
  OldExt = NewEdit(QStringLiteral("OldExt"), ext, true, this);
  NewFileName = NewEdit(QStringLiteral("NewFileName"), name, false, this);
  NewExt = NewEdit(QStringLiteral("NewExt"), ext, false, this);
  auto* fields = new QFormLayout;
  fields->addRow(QStringLiteral("Old File Name:"), OldFileName);
  fields->addRow(QStringLiteral("Old Extension:"), OldExt);
  fields->addRow(QStringLiteral("New File Name:"), NewFileName);
  fields->addRow(QStringLiteral("New Extension:"), NewExt);

  // NewOkCancelRow sets OKButton and CancelButton, which the connects at the end use, so it must
  // run before them.
  auto* buttons = NewOkCancelRow(this, OKButton, CancelButton);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addLayout(buttons);
  NewFileName->setMinimumWidth(380);
  // SetFixedSize holds the dialog at its layout's size, so the 380-pixel minimum of NewFileName
  // sets the dialog's width.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  // Focus starts in the new name with all its text selected, so typing replaces the whole name.
  NewFileName->setFocus();
  NewFileName->selectAll();

  connect(OKButton, &QPushButton::clicked, this, &TRenameFileForm::OKButtonClick);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

TRenameFileForm::~TRenameFileForm() = default;

void TRenameFileForm::OKButtonClick() {
  // Both parts are passed exactly as typed; the result's message is the only failure detail shown.
  const TResult r =
      RenameFile(file_, NewFileName->text().toStdU16String(), NewExt->text().toStdU16String());
  if (!r.ok()) {
    ErrorBox(QString::fromStdU16String(r.Message), this);
    // Focus returns to the new name so the user can correct it and press OK again.
    NewFileName->setFocus();
    return;
  }
  accept();
}
