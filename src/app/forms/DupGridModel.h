#pragma once
// The results grid's model: one file record pointer per row (and the shade of its group);
// every cell is produced from the record when the view asks for it. A refill is one model
// reset, whatever the number of rows.
#include <QAbstractTableModel>
#include <QColor>
#include <QHash>
#include <QIcon>
#include <QStyledItemDelegate>

#include <cstdint>
#include <memory>
#include <vector>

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
  DupGridColumnCount
};

// Each channel (w * first + (255 - w) * second) / 256.
QColor BlendColors(const QColor& first, const QColor& second, int w);

// The shade of the k-th non-empty group: light grey for even k, pale blue for odd k.
QColor GroupColor(int k);

// Row comparison of a grid column (0..8): < 0, 0 or > 0. Names and folders without regard to
// case under the locale, sizes in full 64 bits, dates by CompareFileTimes, similarities
// closer than 0.01 equal (0 counts as 1).
int DupGridCompare(const TDImage& a, const TDImage& b, int column);

// Integer similarity of a record as the grid shows it: 100 for 0 (exact methods).
int SimilarityValue(const TDImage& file);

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

signals:
  // The user changed the check cell of a row (DupGridChange).
  void CheckChanged(int row);

private:
  QColor RowColor(int row, int column) const;

  std::vector<TDImage*> rows_;
  std::vector<std::uint8_t> shade_;  // 0 light grey, 1 pale blue
};

// Draws the file-name column (row number, file-type icon, name) and the similarity bar.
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
  void PaintFileName(QPainter* painter, const QStyleOptionViewItem& option,
                     const QModelIndex& index) const;
  void PaintSimilarity(QPainter* painter, const QStyleOptionViewItem& option,
                       const QModelIndex& index) const;
  QIcon IconFor(const TDImage& file) const;

  mutable QHash<QString, QIcon> icons_;  // by lower-cased extension, with its dot
};
