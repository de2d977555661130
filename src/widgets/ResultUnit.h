#pragma once
// TResultForm: the "Scan Finished" summary: a read-only memo and a centred "OK" button. Esc
// closes it. The scan completion fills ResultMemo.
#include <QDialog>

class QPlainTextEdit;
class QPushButton;

class TResultForm final : public QDialog {
  Q_OBJECT

public:
  explicit TResultForm(QWidget* parent = nullptr);

  QPlainTextEdit* ResultMemo = nullptr;
  QPushButton* OKButton = nullptr;

  // Sets the memo's lines (CR LF or LF line ends).
  void SetLines(const QString& lines);

protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

private:
  void PlaceControls();
};
