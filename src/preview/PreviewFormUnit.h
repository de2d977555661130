#pragma once
// The preview window: one file of the result at a time, large, with "Previous" and "Next"
// through the rows of the results grid and "Mark as duplicate" for the file shown. Created
// once and shown modally (Execute) whenever the user opens a file from the grid.
//
// Keys, wherever the focus is: Enter or C toggles "Mark as duplicate", Esc closes, Page Up
// and Left go to the previous row, Page Down and Right to the next.
#include <QDialog>

#include <string>

class QCheckBox;
class QLabel;
class QPushButton;
class TDImage;
class TFileViewer;
class TPreviewNavigator;

class TPreviewForm : public QDialog {
  Q_OBJECT

public:
  // officeFiles: office documents are converted to pages (the "PreviewOfficeFiles" option).
  explicit TPreviewForm(TPreviewNavigator* navigator, bool officeFiles = true,
                        QWidget* parent = nullptr);
  ~TPreviewForm() override;

  // The record to show; set before Execute.
  TDImage* CurrentRecord = nullptr;
  // The grid row of CurrentRecord.
  int CurrentRow = -1;

  // Shows the window modally, maximised, on CurrentRecord. Closes the window's files when it
  // returns.
  int Execute();
  // Shows CurrentRecord (runs when the window is shown and after each step). A file that is
  // gone is reported and closes the window.
  void ShowCurrentFile();
  void ShowPreviewMessage(const QString& text, bool show);

  void PreviousBtnClick(QObject* sender);
  void DuplicateChkClick();

  QWidget* LabelPanel = nullptr;
  QWidget* LeftPanel = nullptr;
  QWidget* RightPanel = nullptr;
  QLabel* ZoomFactor = nullptr;
  QPushButton* PreviousBtn = nullptr;
  QPushButton* NextBtn = nullptr;
  QCheckBox* DuplicateChk = nullptr;
  TFileViewer* Viewer() const { return viewer_; }

protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

private:
  bool HandleKey(int key);
  void UpdateButtons();
  void ShowZoom(double percent);

  TPreviewNavigator* navigator_;
  TFileViewer* viewer_ = nullptr;
  bool showPosted_ = false;
};
