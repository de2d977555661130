#pragma once
// TOvStatusBar: a status bar with two text panels that other controls can be placed on. The
// main window shows its status texts in panel 0 and puts its progress bar (ProgressBar())
// over panel 1, right of the caption "Progress:".
//
// Layout on every resize: panel 1 keeps its width at the right end, panel 0 takes the rest;
// the progress bar sits 3 pixels from the top, from panel 0's width + 55 (further right when
// panel 1's caption needs more room) to 15 pixels before the end of panel 1.
#include <QStatusBar>

class QLabel;
class QProgressBar;

class TOvStatusBar final : public QStatusBar {
  Q_OBJECT

public:
  explicit TOvStatusBar(QWidget* parent = nullptr);

  static constexpr int kPanelCount = 2;

  QString PanelText(int panel) const;
  void SetPanelText(int panel, const QString& text);
  int PanelWidth(int panel) const;
  // Only panel 1's width is kept; panel 0 always fills what is left.
  void SetPanelWidth(int panel, int width);
  QLabel* Panel(int panel) const;

  QProgressBar* ProgressBar() const { return progressBar_; }

signals:
  // After the panels and the progress bar have been placed for a new size.
  void Resized();

protected:
  void resizeEvent(QResizeEvent* event) override;
  QSize sizeHint() const override;

private:
  void PlaceChildren();

  QLabel* panels_[kPanelCount] = {};
  int panel1Width_ = 380;
  QProgressBar* progressBar_ = nullptr;
};
