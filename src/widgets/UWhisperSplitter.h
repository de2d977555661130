#pragma once
// TWhisperSplitter decorates one handle of a QSplitter: it paints the handle as a gradient
// with an optional row of grip pictures, lightens it while the mouse is over it, and collapses
// the panel it resizes with one click on the grip (or a double-click anywhere on the handle);
// the next click restores the panel's former size.
//
//   auto* whisper = new TWhisperSplitter(splitter, rightPanel, this);
//   whisper->GripCount = 20;
//   whisper->GripBitmap = DefaultGripBitmap();
//
// The handle decorated is the one between Panel and its neighbour: the handle before Panel
// when Panel is not the first widget of the splitter (the panel sits right of or below it,
// so its far edge stays put), else the handle after it. "Size" is the panel's width in a
// horizontal splitter and its height in a vertical one.
#include <QColor>
#include <QObject>
#include <QPixmap>
#include <QPoint>

class QSplitter;
class QSplitterHandle;
class QWidget;

class TWhisperSplitter final : public QObject {
  Q_OBJECT

public:
  TWhisperSplitter(QSplitter* splitter, QWidget* panel, QObject* parent = nullptr);

  QSplitter* Splitter = nullptr;
  QWidget* Panel = nullptr;
  bool RestoreOnHover = false;
  QPixmap GripBitmap;              // none by default
  int GripCount = 10;
  QColor NormalColor;              // the handle's colour at creation
  QColor HoverColor = Qt::white;
  bool Collapsed = false;
  int SavedSize = 0;               // size to go back to after a collapse
  int TargetSize = 0;              // size applied by the next move
  // The smallest size the handle gives the panel (a collapsed panel has it).
  int MinSize = 0;

  QSplitterHandle* Handle() const { return handle_; }
  int PanelSize() const;
  // The band of GripCount x 4 pixels centred along the handle; clicks inside it toggle.
  QRect GripZone() const;
  // Collapses a panel larger than MinSize, else restores SavedSize; then applies.
  void Toggle();
  // What a drag of the handle does: the dragged size becomes TargetSize (and is applied).
  void Moved();

private:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void ApplyTargetSize();
  void Paint();
  bool PanelAfterHandle() const;
  bool Horizontal() const;

  QSplitterHandle* handle_ = nullptr;
  int panelIndex_ = -1;
  bool hover_ = false;
  bool pressed_ = false;
  bool dragged_ = false;
  bool skipNextRelease_ = false;
  QPoint pressPos_;
};

// The program's grip picture: a 4 x 4 dot with a light edge, transparent around it.
QPixmap DefaultGripBitmap();
