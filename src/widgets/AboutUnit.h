#pragma once
// TAboutForm: "About": the program's picture, its title, "For Linux" and its notice, and a
// "Close" button. Esc closes it too.
#include <QDialog>

class QLabel;
class QPushButton;
class QTextEdit;

class TAboutForm final : public QDialog {
  Q_OBJECT

public:
  // appTitle: the program's title with its version (the application's display name when empty).
  explicit TAboutForm(const QString& appTitle = QString(), QWidget* parent = nullptr);

  QLabel* Image1 = nullptr;
  QTextEdit* InfoMemo = nullptr;
  QPushButton* CloseButton = nullptr;

  // The memo's lines: title, "For Linux", empty line, two lines of notice, empty line.
  static QStringList InfoLines(const QString& appTitle);

protected:
  void showEvent(QShowEvent* event) override;
};
