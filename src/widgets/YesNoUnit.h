#pragma once
// TYesNoForm: "Confirm" with a list of lines (e.g. the files a command will act on) and the
// buttons "Yes" and "No", which stay symmetrical about the centre at any width. The caller
// fills Memo and runs it with ExecModal(form, "YesNoForm"): Accepted = Yes.
#include <QDialog>

class QPlainTextEdit;
class QPushButton;

class TYesNoForm final : public QDialog {
  Q_OBJECT

public:
  explicit TYesNoForm(QWidget* parent = nullptr);

  QPlainTextEdit* Memo = nullptr;
  QPushButton* YesButton = nullptr;
  QPushButton* NoButton = nullptr;

  // Fills the memo (CR LF or LF line ends), shows the form modally, true for Yes.
  static bool Ask(const QString& lines, QWidget* owner = nullptr);

protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

private:
  void PlaceControls();
};
