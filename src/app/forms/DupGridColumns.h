#pragma once
// The results grid's column widths as the window changes size: one column (the folder) takes
// the width the other columns leave free in the view, and gives it back when the view
// narrows, down to MinimumWidth. Once the user drags that column's edge it keeps the width
// chosen (a double click on the edge makes it follow the view again). The other columns keep
// whatever width they have, so a column the user resized stays as it is.
#include <QObject>

class QTableView;

class TDupGridColumns final : public QObject {
  Q_OBJECT
public:
  static constexpr int MinimumWidth = 280;  // about 40 characters of a folder path

  TDupGridColumns(QTableView* grid, int fillColumn);

  // True while the fill column follows the view's width.
  bool Filling() const { return filling_; }
  void SetFilling(bool on);
  // Gives the fill column the free width now (nothing when it does not follow the view).
  void Fit();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void SectionResized(int column, int oldWidth, int newWidth);

  QTableView* grid_;
  QObject* view_;            // the grid's viewport (compared only: events come while the grid goes)
  int fill_;
  bool filling_ = true;
  bool fitting_ = false;     // our own change of the fill column's width is under way
  bool dragging_ = false;    // a mouse button is down on the header: a resize is the user's
};
