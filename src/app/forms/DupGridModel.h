#pragma once
// The results grid's model: one file record pointer per row (and the shade of its group);
// every cell is produced from the record when the view asks for it. A refill is one model
// reset, whatever the number of rows.
#include <QAbstractTableModel>
#include <QColor>
#include <QHash>
#include <QFont>
#include <QIcon>
#include <QPen>
#include <QPixmap>
#include <QGlyphRun>
#include <QList>
#include <QStyledItemDelegate>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class QTableView;
class QWidget;
class TDImage;
class TDGroup;

// Columns of DupGrid.
enum TDupGridColumn : int {
  CheckBoxColumn = 0,
  FileNameColumn,
  FolderColumn,
  FileSizeColumn,
  CreatedColumn,
  ModifiedColumn,
  AccessedColumn,
  SimilarityColumn,
  GroupColumn,
  ResolutionColumn,  // pictures only (the similar-images method)
  DupGridColumnCount
};

// Each channel (w * first + (255 - w) * second) / 256.
QColor BlendColors(const QColor& first, const QColor& second, int w);

// The shade of the k-th non-empty group: light grey for even k, pale blue for odd k.
QColor GroupColor(int k);

// Row comparison of a grid column (0..9): < 0, 0 or > 0. Names and folders without regard to
// case under the locale, sizes in full 64 bits, dates by CompareFileTimes, similarities
// closer than 0.01 equal (0 counts as 1).
int DupGridCompare(const TDImage& a, const TDImage& b, int column);

// "width × height" of a picture record, empty when the record has no picture size.
QString ResolutionText(const TDImage& file);

// Integer similarity of a record as the grid shows it: 100 for 0 (exact methods).
int SimilarityValue(const TDImage& file);

// Default width of a date column of `grid`: room for a date in the user's format in the grid's
// font, bold where user-checked rows are drawn bold (the Accessed column never is), with the
// text margins of the style.
int DupGridDateColumnWidth(const QWidget* grid, bool bold);
// Default widths of every column of `grid`, the date columns as above.
void SetDupGridDefaultWidths(QTableView* grid);

class TDupGridModel : public QAbstractTableModel {
  Q_OBJECT
public:
  // The record of a row, as a quintptr (any column).
  static constexpr int FileRole = Qt::UserRole + 1;

  explicit TDupGridModel(QObject* parent = nullptr);

  // Rows from the groups in list order, files in group order; empty groups add nothing.
  void Refill(const std::vector<std::unique_ptr<TDGroup>>& groups);
  void Clear();
  TDImage* File(int row) const;
  // The records changed (check states, names): every cell is produced again.
  void RowsChanged();
  // Sorts the rows freely across groups by a column; each row keeps its group's shade.
  void SortRows(int column, bool descending);
  // The column drawn darker (-1: none).
  int SortedColumn = -1;

  // Colour and bold rules for files the user checked.
  bool ShowUserCheckedColor = true;
  bool ShowUserCheckedBold = false;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // While false, a ticked or unticked check cell changes the record but is not reported.
  bool ReportChanges = true;

  // What data() gives, for the delegate, which paints from the record without QVariants.
  QColor CellColor(int row, int column) const;
  bool BoldCell(const TDImage& file, int column) const;
  static int CellAlignment(int column);

signals:
  // The user changed the check cell of a row (DupGridChange).
  void CheckChanged(int row);

private:
  std::vector<TDImage*> rows_;
  std::vector<std::uint8_t> shade_;  // 0 light grey, 1 pale blue
  QFont bold_;                        // the font role of bold cells (only the weight set)
};

// Paints every cell of the grid from its record: the check cell, the file-name column (row
// number, file-type icon, name), the similarity bar and the text cells. Repainting rows that
// were shown before allocates nothing: texts are read in place from the record or formatted
// on the stack, and their glyph runs, the date texts, the icons and the check indicator's
// pictures are kept in small caches.
class TDupGridDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  explicit TDupGridDelegate(QObject* parent = nullptr);
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;

  // Digits of the number area: those of the count of files the scan collected.
  int NumberDigits = 1;
  // Bar colours: green from HighBound, red up to LowBound, orange between.
  int LowBound = 96;
  int HighBound = 99;

private:
  struct Cell;
  void PaintFileName(QPainter* painter, const Cell& cell) const;
  void PaintSimilarity(QPainter* painter, const Cell& cell) const;
  void PaintText(QPainter* painter, const Cell& cell) const;
  void PaintFocus(QPainter* painter, const Cell& cell) const;
  void PaintCheck(QPainter* painter, const Cell& cell) const;
  // One line of text in r by the alignment, elided when too wide, from the cache of laid-out
  // texts (slot chosen by `hash`; a slot is used when its text, font and width match).
  void DrawLine(QPainter* painter, const QRect& r, int alignment, const QString& text, const QFont& font,
                Qt::TextElideMode elide, std::size_t hash) const;
  const QFont& CellFont(const Cell& cell) const;
  void SetPen(QPainter* painter, const QColor& color) const;
  // The date text of a file time, from a small cache of the times last shown.
  const QString& DateText(std::uint64_t fileTime) const;
  const QPixmap& IconFor(const TDImage& file, bool selected) const;

  struct Icons {
    QPixmap normal, selected;
  };
  mutable QHash<QString, Icons> icons_;  // by lower-cased extension, with its dot
  struct DateSlot {
    std::uint64_t time = ~std::uint64_t{0};
    std::uint64_t used = 0;
    QString text;
  };
  mutable std::uint64_t dateClock_ = 0, textClock_ = 0;
  mutable std::vector<DateSlot> dates_;
  struct TextSlot {
    QString source;  // the text before eliding
    QFont font;
    int width = -1;
    QList<QGlyphRun> runs;
    int shapedWidth = 0;
    int height = 0;
    std::uint64_t used = 0;
  };
  mutable std::vector<TextSlot> texts_;
  mutable QFont boldBase_, bold_;  // bold_ is the model's bold font resolved against boldBase_
  mutable QFont smallBase_, small_;  // the similarity figure's font
  mutable bool boldReady_ = false, smallReady_ = false;
  mutable QFont numberFont_;  // the number area's width, for this font and digit count
  mutable int numberDigits_ = -1;
  mutable int numberWidth_ = 0;
  mutable QSize checkCell_;  // the check indicator's place in a cell of this size
  mutable QRect checkRect_;
  struct CheckPicture {
    int state = -1;
    QSize size;
    qint64 palette = 0;
    qreal ratio = 0;
    QPixmap pixmap;
  };
  mutable std::array<CheckPicture, 8> checks_;
  mutable std::size_t nextCheck_ = 0;
  mutable std::array<QPen, 4> pens_;
  mutable std::size_t nextPen_ = 0;
};
