#include "app/forms/DupGridModel.h"

#include "app/forms/QtText.h"
#include "engine/DImage.h"
#include "platform/FileHelpers.h"
#include "platform/FileTime.h"
#include "platform/TextCompare.h"

#include <algorithm>

#include <QApplication>
#include <QFont>
#include <QMimeDatabase>
#include <QPainter>
#include <QStyle>

namespace {

const char* const kHeaders[DupGridColumnCount] = {
    "", "File name", "Folder", "File size", "Created", "Modified", "Accessed", "Similarity", "Group"};

}  // namespace

QColor BlendColors(const QColor& first, const QColor& second, int w) {
  auto mix = [w](int a, int b) { return (w * a + (255 - w) * b) / 256; };
  return QColor(mix(first.red(), second.red()), mix(first.green(), second.green()),
                mix(first.blue(), second.blue()));
}

QColor GroupColor(int k) { return k % 2 == 0 ? QColor(224, 224, 224) : QColor(204, 204, 221); }

int SimilarityValue(const TDImage& file) {
  if (file.Similarity == 0.0f) return 100;
  return static_cast<int>(file.Similarity * 100.0f);
}

int DupGridCompare(const TDImage& a, const TDImage& b, int column) {
  switch (column) {
    case CheckBoxColumn: return int(a.CheckState) - int(b.CheckState);
    case FileNameColumn: return CompareTextLocale(a.FileName, b.FileName);
    case FolderColumn: return CompareTextLocale(a.Folder.str(), b.Folder.str());
    case FileSizeColumn: return a.Size < b.Size ? -1 : a.Size > b.Size ? 1 : 0;
    case CreatedColumn: return CompareFileTimes(a.CreatedTime, b.CreatedTime);
    case ModifiedColumn: return CompareFileTimes(a.ModifiedTime, b.ModifiedTime);
    case AccessedColumn: return CompareFileTimes(a.AccessedTime, b.AccessedTime);
    case SimilarityColumn: {
      const double sa = a.Similarity == 0.0f ? 1.0 : a.Similarity;
      const double sb = b.Similarity == 0.0f ? 1.0 : b.Similarity;
      return static_cast<int>((sa - sb) * 100.0);
    }
    case GroupColumn: {
      const std::int32_t ga = a.Group ? a.Group->GroupNumber : 0;
      const std::int32_t gb = b.Group ? b.Group->GroupNumber : 0;
      return ga < gb ? -1 : ga > gb ? 1 : 0;
    }
    default: return 0;
  }
}

TDupGridModel::TDupGridModel(QObject* parent) : QAbstractTableModel(parent) {}

void TDupGridModel::Refill(const std::vector<std::unique_ptr<TDGroup>>& groups) {
  beginResetModel();
  rows_.clear();
  shade_.clear();
  std::size_t total = 0;
  for (const auto& g : groups)
    if (g) total += g->size();
  rows_.reserve(total);
  shade_.reserve(total);
  std::uint8_t shade = 0;
  for (const auto& g : groups) {
    if (!g || g->empty()) continue;
    for (TDImage* file : *g) {
      rows_.push_back(file);
      shade_.push_back(shade);
    }
    shade ^= 1;
  }
  endResetModel();
}

void TDupGridModel::Clear() {
  beginResetModel();
  rows_.clear();
  shade_.clear();
  endResetModel();
}

TDImage* TDupGridModel::File(int row) const {
  return row >= 0 && static_cast<std::size_t>(row) < rows_.size() ? rows_[row] : nullptr;
}

void TDupGridModel::RowsChanged() {
  if (rows_.empty()) return;
  emit dataChanged(index(0, 0), index(rowCount() - 1, DupGridColumnCount - 1));
}

void TDupGridModel::SortRows(int column, bool descending) {
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  const QModelIndexList before = persistentIndexList();
  std::vector<std::uint32_t> order(rows_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t x, std::uint32_t y) {
    const int c = DupGridCompare(*rows_[x], *rows_[y], column);
    return descending ? c > 0 : c < 0;
  });
  std::vector<TDImage*> rows(rows_.size());
  std::vector<std::uint8_t> shade(shade_.size());
  std::vector<int> where(rows_.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    rows[i] = rows_[order[i]];
    shade[i] = shade_[order[i]];
    where[order[i]] = static_cast<int>(i);
  }
  rows_.swap(rows);
  shade_.swap(shade);
  QModelIndexList after;
  after.reserve(before.size());
  for (const QModelIndex& i : before)
    after << (i.isValid() ? index(where[i.row()], i.column()) : QModelIndex());
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int TDupGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TDupGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : DupGridColumnCount;
}

QColor TDupGridModel::RowColor(int row, int column) const {
  QColor color = GroupColor(shade_[row]);
  if (column == SortedColumn) color = BlendColors(QColor(0, 0, 0), color, 15);
  if (ShowUserCheckedColor && rows_[row]->CheckState == csUserChecked)
    color = BlendColors(QColor(0, 128, 0), color, 25);
  return color;
}

QVariant TDupGridModel::data(const QModelIndex& index, int role) const {
  const TDImage* file = File(index.row());
  if (!file) return {};
  const int column = index.column();
  switch (role) {
    case Qt::DisplayRole:
      switch (column) {
        case FileNameColumn: return Q(file->FileName);
        case FolderColumn: return Q(file->Folder.str());
        case FileSizeColumn: return QString::fromStdString(FormatByteSize(file->Size));
        case CreatedColumn: return Q(FileTimeToDisplayText(file->CreatedTime));
        case ModifiedColumn: return Q(FileTimeToDisplayText(file->ModifiedTime));
        case AccessedColumn: return Q(FileTimeToDisplayText(file->AccessedTime));
        case SimilarityColumn: return SimilarityValue(*file);
        case GroupColumn: return file->Group ? file->Group->GroupNumber : 0;
        default: return {};
      }
    case Qt::CheckStateRole:
      if (column != CheckBoxColumn) return {};
      return file->CheckState != csUnchecked ? Qt::Checked : Qt::Unchecked;
    case Qt::BackgroundRole: return RowColor(index.row(), column);
    case Qt::TextAlignmentRole:
      if (column == FileSizeColumn) return int(Qt::AlignRight | Qt::AlignVCenter);
      if (column >= CreatedColumn || column == CheckBoxColumn) return int(Qt::AlignCenter);
      return int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::FontRole:
      if (ShowUserCheckedBold && file->CheckState == csUserChecked &&
          column != CheckBoxColumn && column != AccessedColumn) {
        QFont font;
        font.setBold(true);
        return font;
      }
      return {};
    case FileRole: return QVariant::fromValue(reinterpret_cast<quintptr>(file));
    default: return {};
  }
}

bool TDupGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  TDImage* file = File(index.row());
  if (!file || index.column() != CheckBoxColumn || role != Qt::CheckStateRole) return false;
  const bool ticked = value.toInt() == Qt::Checked;
  file->CheckState = ticked ? csUserChecked : csUnchecked;
  emit dataChanged(this->index(index.row(), 0), this->index(index.row(), DupGridColumnCount - 1));
  if (ReportChanges) emit CheckChanged(index.row());
  return true;
}

Qt::ItemFlags TDupGridModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.column() == CheckBoxColumn) f |= Qt::ItemIsUserCheckable;
  return f;
}

QVariant TDupGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= DupGridColumnCount) return {};
  if (role == Qt::DisplayRole) return QString::fromLatin1(kHeaders[section]);
  if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
  return {};
}

// --- drawing ---------------------------------------------------------------------------------

TDupGridDelegate::TDupGridDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

void TDupGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
  if (index.column() == FileNameColumn && index.data(TDupGridModel::FileRole).toULongLong())
    return PaintFileName(painter, option, index);
  if (index.column() == SimilarityColumn && index.data(TDupGridModel::FileRole).toULongLong())
    return PaintSimilarity(painter, option, index);
  QStyledItemDelegate::paint(painter, option, index);
}

QIcon TDupGridDelegate::IconFor(const TDImage& file) const {
  const QString ext = Q(file.Extension);
  auto it = icons_.constFind(ext);
  if (it != icons_.constEnd()) return *it;
  // The icon depends on the extension alone, never on the file's content.
  static const QMimeDatabase mimes;
  const QMimeType type = mimes.mimeTypeForFile(QStringLiteral("x") + ext, QMimeDatabase::MatchExtension);
  QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
  if (icon.isNull()) icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
  icons_.insert(ext, icon);
  return icon;
}

void TDupGridDelegate::PaintFileName(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
  const auto* file = reinterpret_cast<const TDImage*>(index.data(TDupGridModel::FileRole).toULongLong());
  QStyleOptionViewItem opt(option);
  initStyleOption(&opt, index);
  const bool selected = opt.state & QStyle::State_Selected;
  QColor back = selected ? opt.palette.color(QPalette::Highlight)
                         : index.data(Qt::BackgroundRole).value<QColor>();
  painter->save();
  painter->fillRect(opt.rect, back);
  painter->setFont(opt.font);
  const QFontMetrics fm(opt.font);
  const int n = fm.horizontalAdvance(QString(NumberDigits, QLatin1Char('0'))) + 2;
  const QRect r = opt.rect;
  const int v = (r.height() - fm.height() + 1) / 2;
  painter->setPen(opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
  const QString number = QString::number(index.row() + 1);
  painter->drawText(r.left() + n - fm.horizontalAdvance(number) - 1, r.top() + v + fm.ascent(), number);
  const int iconSize = 16;
  IconFor(*file).paint(painter, QRect(r.left() + n + 1, r.top() + (r.height() - iconSize) / 2,
                                      iconSize, iconSize),
                       Qt::AlignCenter, selected ? QIcon::Selected : QIcon::Normal);
  const QRect textRect(r.left() + n + 18, r.top(), r.width() - n - 18, r.height());
  painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                    fm.elidedText(opt.text, Qt::ElideRight, textRect.width()));
  painter->restore();
}

void TDupGridDelegate::PaintSimilarity(QPainter* painter, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const {
  const int value = index.data(Qt::DisplayRole).toInt();
  QStyleOptionViewItem opt(option);
  initStyleOption(&opt, index);
  painter->save();
  const bool selected = opt.state & QStyle::State_Selected;
  painter->fillRect(opt.rect, selected ? opt.palette.color(QPalette::Highlight)
                                       : index.data(Qt::BackgroundRole).value<QColor>());
  const QRect cell = opt.rect.adjusted(3, 3, -3, -3);
  painter->fillRect(cell, QColor(160, 160, 164));
  QColor bar = value >= HighBound ? QColor(0, 128, 0)
               : value <= LowBound ? QColor(255, 0, 0)
                                   : QColor(255, 128, 64);
  QRect filled = cell;
  filled.setWidth(cell.width() * std::clamp(value, 0, 100) / 100);
  painter->fillRect(filled, bar);
  painter->setPen(Qt::black);
  painter->drawRect(cell.adjusted(0, 0, -1, -1));
  QFont font = opt.font;
  font.setPointSize(8);
  painter->setFont(font);
  painter->setPen(Qt::white);
  painter->drawText(cell, Qt::AlignCenter, QString::number(value));
  painter->restore();
}
