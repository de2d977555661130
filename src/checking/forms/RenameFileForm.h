#pragma once
// TRenameFileForm, "Rename File": shows the file's name and extension and lets the user type
// new ones. "OK" renames the file on disk (never replacing another file); only when that
// worked does the dialog close with Accepted and the record carry the new name. Otherwise
// the reason is shown and the dialog stays open.
//
//   TRenameFileForm form(*file, mainWindow);
//   if (ExecModal(form) == QDialog::Accepted) { redraw the row; SetProjectModified(true); }
#include <QDialog>

class QLineEdit;
class QPushButton;
class TDImage;

class TRenameFileForm final : public QDialog {
  Q_OBJECT

public:
  explicit TRenameFileForm(TDImage& file, QWidget* parent = nullptr);
  ~TRenameFileForm() override;

  QLineEdit* OldFileName = nullptr;
  QLineEdit* OldExt = nullptr;
  QLineEdit* NewFileName = nullptr;
  QLineEdit* NewExt = nullptr;
  QPushButton* OKButton = nullptr;
  QPushButton* CancelButton = nullptr;

private:
  void OKButtonClick();

  TDImage& file_;
};
