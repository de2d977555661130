/*
 * Serves the duplicate-finder results to a table view and paints them. Refill flattens the groups
 * into rows_, a list of pointers to the groups' files, together with a parallel shade_ bit that
 * flips from one group to the next; those files must stay alive until the next Refill or Clear.
 * SortRows reorders both lists together and moves the view's persistent indexes along with them.
 * TDupGridDelegate paints every cell itself and keeps caches of laid-out text, date texts, pens,
 * file icons and check-box pictures in mutable members, so repainting a screen allocates little.
 */
#include "app/forms/DupGridModel.h"

#include "widgets/QtText.h"
#include "engine/DImage.h"
#include "platform/DateText.h"
#include "platform/FileHelpers.h"
#include "platform/FileTime.h"
#include "platform/TextCompare.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include <QApplication>
#include <QFont>
#include <QMimeDatabase>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QTableView>
#include <QTextLayout>
#include <QtMath>

namespace {

// One header per column, indexed by column number; the check-box column has no header text.
const char* const kHeaders[DupGridColumnCount] = {
    "", "File name", "Folder", "File size", "Created", "Modified", "Accessed", "Similarity", "Group",
    "Resolution"};

// A dark palette (a dark desktop theme or style): the cell shades are dark too, so that the
// palette's light text stays readable on them.
bool DarkPalette() { return QGuiApplication::palette().color(QPalette::Base).lightness() < 128; }

}  // namespace

QColor BlendColors(const QColor& first, const QColor& second, int w) {
  // The weights are w/256 for first and (255 - w)/256 for second, so the result is a little darker
  // than an exact mix, and it is opaque. Example: w = 15, black over (224, 224, 224), gives 240 ×
  // 224 / 256 = 210 in each channel.
  auto mix = [w](int a, int b) { return (w * a + (255 - w) * b) / 256; };
  return QColor(mix(first.red(), second.red()), mix(first.green(), second.green()),
                mix(first.blue(), second.blue()));
}

QColor GroupColor(int k) {
  // Even and odd k alternate between two shades, picked for a dark or a light palette.
  if (DarkPalette()) return k % 2 == 0 ? QColor(58, 58, 58) : QColor(46, 52, 76);
  return k % 2 == 0 ? QColor(224, 224, 224) : QColor(204, 204, 221);
}

QString ResolutionText(const TDImage& file) {
  const TPictureSize size = file.PictureSize();
  // An unknown size, with either side 0, leaves the cell empty.
  if (size.Width == 0 || size.Height == 0) return {};
  return QStringLiteral("%1 × %2").arg(size.Width).arg(size.Height);
}

int SimilarityValue(const TDImage& file) {
  // A Similarity of 0 shows as 100; other values are scaled and cut, so 0.956 shows as 95.
  if (file.Similarity == 0.0f) return 100;
  return static_cast<int>(file.Similarity * 100.0f);
}

// Returns a negative, zero or positive number when a sorts before, with or after b in the column;
// SortRows uses it for columns that have no numeric key and are not texts.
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
      // The difference is cut to whole percent, so values within 0.01 of each other compare equal:
      // 0.955 against 0.951 gives 0.
      return static_cast<int>((sa - sb) * 100.0);
    }
    case GroupColumn: {
      // Files without a group count as group 0.
      const std::int32_t ga = a.Group ? a.Group->GroupNumber : 0;
      const std::int32_t gb = b.Group ? b.Group->GroupNumber : 0;
      return ga < gb ? -1 : ga > gb ? 1 : 0;
    }
    case ResolutionColumn: {
      const std::uint64_t x = a.Pixels(), y = b.Pixels();
      return x < y ? -1 : x > y ? 1 : 0;
    }
    default: return 0;
  }
}

namespace {

// Widest advance of `texts` in `font`, with the style's text margins on both sides (those of
// an item view cell) and a pixel for the grid line.
int CellWidth(const QWidget* grid, QFont font, bool bold, std::initializer_list<QString> texts) {
  font.setBold(bold);
  const QFontMetrics fm(font);
  int widest = 0;
  for (const QString& t : texts) widest = std::max(widest, fm.horizontalAdvance(t));
  const int margin = grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1;
  return widest + 2 * margin + 1;
}

}  // namespace

int DupGridDateColumnWidth(const QWidget* grid, bool bold) {
  // Every month (some formats spell the month out) on the 28th, with 12- and 24-hour clocks
  // in mind, and a little air so the text does not touch the grid line.
  QFont font = grid->font();
  font.setBold(bold);
  const QFontMetrics fm(font);
  int widest = 0;
  for (int month = 1; month <= 12; ++month)
    for (int hour : {10, 23}) {
      TSystemTime st{};
      st.Year = 2028;
      st.Month = static_cast<std::uint16_t>(month);
      st.Day = 28;
      st.Hour = static_cast<std::uint16_t>(hour);
      st.Minute = 58;
      st.Second = 58;
      widest = std::max(widest, fm.horizontalAdvance(Q(SystemTimeToText(st))));
    }
  const int margin = grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1;
  // The last 6 pixels are the air named above; the rest repeats CellWidth's margins.
  return widest + 2 * margin + 1 + 6;
}

void SetDupGridDefaultWidths(QTableView* grid) {
  const QFont font = grid->font();
  // Created and Modified are measured in bold because BoldCell can make them bold; Accessed is
  // never bold and is measured in the plain font.
  const int date = DupGridDateColumnWidth(grid, true);
  // The check box, name, folder and similarity columns get fixed widths; the others are measured
  // from sample texts, get 4 extra pixels and keep a floor.
  const int widths[DupGridColumnCount] = {
      40,
      220,
      260,
      std::max(80, CellWidth(grid, font, true, {QStringLiteral("1023 bytes"), QStringLiteral("999.99 MB")}) + 4),
      date,
      date,
      DupGridDateColumnWidth(grid, false),
      90,
      std::max(50, CellWidth(grid, font, true, {QStringLiteral("000000")}) + 4),
      std::max(90, CellWidth(grid, font, true, {QStringLiteral("00000 × 00000")}) + 4)};
  for (int c = 0; c < DupGridColumnCount; ++c) grid->setColumnWidth(c, widths[c]);
}

// bold_ is the font handed out for FontRole on bold cells.
TDupGridModel::TDupGridModel(QObject* parent) : QAbstractTableModel(parent) { bold_.setBold(true); }

void TDupGridModel::Refill(const std::vector<std::unique_ptr<TDGroup>>& groups) {
  beginResetModel();
  rows_.clear();
  shade_.clear();
  std::size_t total = 0;
  // Null groups are skipped; the total serves only to reserve space.
  for (const auto& g : groups)
    if (g) total += g->size();
  rows_.reserve(total);
  shade_.reserve(total);
  std::uint8_t shade = 0;
  for (const auto& g : groups) {
    // Empty groups add no rows and do not flip the shade, so neighbouring groups on screen always
    // differ: groups of 2, 0 and 1 files give the shades 0, 0, 1.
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

// An out-of-range row gives nullptr, which data, setData and the delegate treat as "no file".
TDImage* TDupGridModel::File(int row) const {
  return row >= 0 && static_cast<std::size_t>(row) < rows_.size() ? rows_[row] : nullptr;
}

void TDupGridModel::RowsChanged() {
  if (rows_.empty()) return;
  // One signal covers the whole table, for callers that changed the files' fields directly.
  emit dataChanged(index(0, 0), index(rowCount() - 1, DupGridColumnCount - 1));
}

namespace {

// Columns whose DupGridCompare order is the order of one unsigned number per row.
bool HasSortKey(int column) {
  return column == CheckBoxColumn || column == FileSizeColumn || column == CreatedColumn ||
         column == ModifiedColumn || column == AccessedColumn || column == GroupColumn ||
         column == ResolutionColumn;
}

// CompareFileTimes compares the UTC calendar fields down to the millisecond, a time that does
// not convert as all-zero fields: the milliseconds since 1601 plus one, or 0.
std::uint64_t TimeKey(std::uint64_t ft) {
  TSystemTime st;
  // ft counts 100-nanosecond units since 1601, so ft / 10000 is whole milliseconds, the precision
  // CompareFileTimes reaches; the +1 keeps every valid time above the 0 of a failed conversion.
  return FileTimeToSystemTime(ft, st) ? ft / 10000 + 1 : 0;
}

std::uint64_t SortKey(const TDImage& file, int column) {
  // Flipping the top bit maps signed order onto unsigned order: -1 becomes 0x7FFFFFFFFFFFFFFF and
  // 0 becomes 0x8000000000000000, so negative values still sort first.
  constexpr std::uint64_t kSign = std::uint64_t{1} << 63;
  switch (column) {
    case CheckBoxColumn: return file.CheckState;
    case FileSizeColumn: return static_cast<std::uint64_t>(file.Size) ^ kSign;
    case CreatedColumn: return TimeKey(file.CreatedTime);
    case ModifiedColumn: return TimeKey(file.ModifiedTime);
    case AccessedColumn: return TimeKey(file.AccessedTime);
    case GroupColumn:
      // The group number is widened to 64 bits with its sign before the flip.
      return static_cast<std::uint64_t>(static_cast<std::int64_t>(file.Group ? file.Group->GroupNumber : 0)) ^ kSign;
    case ResolutionColumn: return file.Pixels();
    default: return 0;
  }
}

}  // namespace

void TDupGridModel::SortRows(int column, bool descending) {
  // Views are told that only the row order changes; the persistent indexes are read before any row
  // moves.
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  const QModelIndexList before = persistentIndexList();
  // order[i] will hold the old row number of the row placed at i.
  std::vector<std::uint32_t> order(rows_.size());
  if (HasSortKey(column)) {
    // One key per row, sorted in one contiguous array: no record is visited twice. Ties keep
    // the row order, as a stable sort would.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed(rows_.size());
    for (std::size_t i = 0; i < keyed.size(); ++i)
      keyed[i] = {SortKey(*rows_[i], column), static_cast<std::uint32_t>(i)};
    if (descending)
      std::sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) {
        return x.first > y.first || (x.first == y.first && x.second < y.second);
      });
    else
      std::sort(keyed.begin(), keyed.end());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = keyed[i].second;
  } else if (column == FileNameColumn || column == FolderColumn) {
    // The texts beside the row numbers: a comparison reads the two texts, not the two records.
    // Names are copied side by side first (one pass over the records), so the comparisons
    // read a compact block instead of a million scattered strings; folders are shared texts
    // already.
    std::vector<std::pair<std::u16string_view, std::uint32_t>> texts(rows_.size());
    std::u16string names;
    if (column == FileNameColumn) {
      std::size_t total = 0;
      for (const TDImage* file : rows_) total += file->FileName.size();
      names.reserve(total);
      for (const TDImage* file : rows_) names += file->FileName.view();
    }
    std::size_t at = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const TDImage& file = *rows_[i];
      if (column == FileNameColumn) {
        texts[i] = {std::u16string_view(names).substr(at, file.FileName.size()), static_cast<std::uint32_t>(i)};
        at += file.FileName.size();
      } else {
        texts[i] = {std::u16string_view(file.Folder.str()), static_cast<std::uint32_t>(i)};
      }
    }
    const auto textBefore = [descending](const auto& x, const auto& y) {
      // Records of one folder share its text.
      const bool same = x.first.data() == y.first.data() && x.first.size() == y.first.size();
      const int c = same ? 0 : CompareTextLocale(x.first, y.first);
      if (c != 0) return descending ? c > 0 : c < 0;
      return x.second < y.second;
    };
    // The text comparison is the cost, and for names mostly its first read of each text. Runs
    // of rows whose names fit in the processor cache are sorted first, then merged (a few
    // passes instead of twenty over scattered texts; the few folder texts stay in the cache
    // anyway). A large grid does this in two halves on two threads. Row numbers break ties,
    // so the order is the same as one sort's.
    const auto sortRange = [&textBefore, column](auto first, auto last) {
      const std::ptrdiff_t n = last - first;
      // Names are sorted in runs of 16384 that are then merged in doubling widths; folders form a
      // single run, so no merge pass follows. Example: 40000 names give runs at 0, 16384 and
      // 32768; width 16384 merges the first two runs, and width 32768 merges that result with the
      // last 7232 rows.
      const std::ptrdiff_t kRun = column == FileNameColumn ? 16384 : std::max<std::ptrdiff_t>(n, 1);
      for (std::ptrdiff_t run = 0; run < n; run += kRun) std::sort(first + run, first + std::min(n, run + kRun), textBefore);
      for (std::ptrdiff_t width = kRun; width < n; width *= 2)
        for (std::ptrdiff_t run = 0; run + width < n; run += 2 * width)
          std::inplace_merge(first + run, first + run + width, first + std::min(n, run + 2 * width), textBefore);
    };
    const auto middle = texts.begin() + static_cast<std::ptrdiff_t>(texts.size() / 2);
    std::thread first;
    // A second thread is used only for 65536 rows or more, and only when the machine reports more
    // than one hardware thread.
    if (texts.size() >= 65536 && std::thread::hardware_concurrency() > 1) {
      try {
        first = std::thread([&] { sortRange(texts.begin(), middle); });
      } catch (const std::system_error&) {  // no thread to be had: one sort
      }
    }
    // This thread sorts the second half while the other thread sorts the first; join comes before
    // the final merge reads both halves.
    if (first.joinable()) {
      sortRange(middle, texts.end());
      first.join();
      std::inplace_merge(texts.begin(), middle, texts.end(), textBefore);
    } else {
      sortRange(texts.begin(), texts.end());
    }
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = texts[i].second;
  } else {
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
    // Other columns, such as Similarity, go through DupGridCompare; stable_sort keeps equal rows
    // in their present order in both directions.
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t x, std::uint32_t y) {
      const int c = DupGridCompare(*rows_[x], *rows_[y], column);
      return descending ? c > 0 : c < 0;
    });
  }
  std::vector<TDImage*> rows(rows_.size());
  std::vector<std::uint8_t> shade(shade_.size());
  // Rows and shades move together, so each file keeps its group's shade.
  for (std::size_t i = 0; i < order.size(); ++i) {
    rows[i] = rows_[order[i]];
    shade[i] = shade_[order[i]];
  }
  rows_.swap(rows);
  shade_.swap(shade);
  if (!before.isEmpty()) {
    std::vector<int> where(order.size());
    // where is the inverse of order: it gives the new row of each old row.
    for (std::size_t i = 0; i < order.size(); ++i) where[order[i]] = static_cast<int>(i);
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& i : before)
      after << (i.isValid() ? index(where[i.row()], i.column()) : QModelIndex());
    changePersistentIndexList(before, after);
  }
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int TDupGridModel::rowCount(const QModelIndex& parent) const {
  // A flat table: no item has children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TDupGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : DupGridColumnCount;
}

QColor TDupGridModel::CellColor(int row, int column) const {
  const bool dark = DarkPalette();
  // shade_ holds 0 or 1, which chooses GroupColor's even or odd shade.
  QColor color = GroupColor(shade_[row]);
  // The sorted column stands out from the shade: darker on a light palette, lighter on a dark one.
  if (column == SortedColumn) color = BlendColors(dark ? QColor(255, 255, 255) : QColor(0, 0, 0), color, 15);
  // Files the user ticked get a green tint when ShowUserCheckedColor is set, and the tint is
  // stronger on a dark palette.
  if (ShowUserCheckedColor && rows_[row]->CheckState == csUserChecked)
    color = BlendColors(QColor(0, 128, 0), color, dark ? 60 : 25);
  return color;
}

bool TDupGridModel::BoldCell(const TDImage& file, int column) const {
  // The check-box column and the Accessed column are never bold.
  return ShowUserCheckedBold && file.CheckState == csUserChecked && column != CheckBoxColumn &&
         column != AccessedColumn;
}

int TDupGridModel::CellAlignment(int column) {
  if (column == FileSizeColumn) return int(Qt::AlignRight | Qt::AlignVCenter);
  // Columns numbered from CreatedColumn up, and the check box, are centred; the file size is
  // right-aligned, and the name and folder are left-aligned.
  if (column >= CreatedColumn || column == CheckBoxColumn) return int(Qt::AlignCenter);
  return int(Qt::AlignLeft | Qt::AlignVCenter);
}

QVariant TDupGridModel::data(const QModelIndex& index, int role) const {
  const TDImage* file = File(index.row());
  // A row without a file gives no data in any role.
  if (!file) return {};
  const int column = index.column();
  switch (role) {
    case Qt::DisplayRole:
      switch (column) {
        case FileNameColumn: return QCopy(file->FileName);
        case FolderColumn: return Q(file->Folder.str());
        case FileSizeColumn: return QString::fromStdString(FormatByteSize(file->Size));
        case CreatedColumn: return Q(FileTimeToDisplayText(file->CreatedTime));
        case ModifiedColumn: return Q(FileTimeToDisplayText(file->ModifiedTime));
        case AccessedColumn: return Q(FileTimeToDisplayText(file->AccessedTime));
        case SimilarityColumn: return SimilarityValue(*file);
        case GroupColumn: return file->Group ? file->Group->GroupNumber : 0;
        case ResolutionColumn: return ResolutionText(*file);
        default: return {};
      }
    case Qt::CheckStateRole:
      if (column != CheckBoxColumn) return {};
      // Any check state other than csUnchecked shows as ticked, whether the program or the user
      // set it.
      return file->CheckState != csUnchecked ? Qt::Checked : Qt::Unchecked;
    case Qt::ToolTipRole:
      // Long folders are elided in the middle: the tip gives the whole path.
      if (column == FolderColumn) return Q(file->Folder.str());
      return {};
    case Qt::BackgroundRole: return CellColor(index.row(), column);
    case Qt::TextAlignmentRole: return CellAlignment(column);
    case Qt::FontRole:
      if (BoldCell(*file, column)) return bold_;
      return {};
    // The file's address as an integer, for code that needs the record behind a row; it is valid
    // only while the row's file exists.
    case FileRole: return QVariant::fromValue(reinterpret_cast<quintptr>(file));
    default: return {};
  }
}

bool TDupGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  TDImage* file = File(index.row());
  if (!file || index.column() != CheckBoxColumn || role != Qt::CheckStateRole) return false;
  // A tick by the user always becomes csUserChecked, so it can be told apart from the other ticked
  // states.
  const bool ticked = value.toInt() == Qt::Checked;
  file->CheckState = ticked ? csUserChecked : csUnchecked;
  // The whole row is refreshed, because its colour and boldness depend on the check state.
  emit dataChanged(this->index(index.row(), 0), this->index(index.row(), DupGridColumnCount - 1));
  // CheckChanged goes out only while ReportChanges is set.
  if (ReportChanges) emit CheckChanged(index.row());
  return true;
}

Qt::ItemFlags TDupGridModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // Nothing is editable; only the check-box column can be ticked.
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.column() == CheckBoxColumn) f |= Qt::ItemIsUserCheckable;
  return f;
}

QVariant TDupGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Only the horizontal header has texts; the vertical header gets nothing.
  if (orientation != Qt::Horizontal || section < 0 || section >= DupGridColumnCount) return {};
  if (role == Qt::DisplayRole) return QString::fromLatin1(kHeaders[section]);
  if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
  return {};
}

// --- drawing ---------------------------------------------------------------------------------

namespace {

// Text of the record's own storage, valid while the record is: only for painting.
QString InPlace(std::u16string_view text) {
  return QString::fromRawData(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

// Decimal digits of n into buf (at least 24 units), as a text over buf.
QString Digits(long long n, char16_t* buf) {
  // Digits are written backwards from the end of buf; 20 digits and a sign fit in 24 units.
  // Example: -42 fills the last three units with "-42".
  char16_t* end = buf + 24;
  char16_t* p = end;
  const bool negative = n < 0;
  // Negating in unsigned arithmetic also covers the smallest long long, which has no positive
  // counterpart.
  unsigned long long v = negative ? 0ull - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
  do {
    *--p = static_cast<char16_t>(u'0' + v % 10);
    v /= 10;
  } while (v);
  if (negative) *--p = u'-';
  // The text points into buf, so it is good only as long as buf is.
  return QString::fromRawData(reinterpret_cast<const QChar*>(p), end - p);
}

// "0" .. "100", made once.
const QString& Percent(int value) {
  static const std::vector<QString> texts = [] {
    std::vector<QString> t;
    for (int i = 0; i <= 100; ++i) t.push_back(QString::number(i));
    return t;
  }();
  // Values outside 0 to 100 are clamped to the nearer end.
  return texts[static_cast<std::size_t>(std::clamp(value, 0, 100))];
}


}  // namespace

// The inputs for painting one cell, gathered so that each Paint helper takes a single argument;
// its references live only for the paint call.
struct TDupGridDelegate::Cell {
  const QStyleOptionViewItem& option;
  const TDupGridModel& model;
  const TDImage& file;
  int row;
  int column;
  bool selected;
};

// dates_ has 1024 slots in 256 sets of four, and texts_ has 4096 slots in 512 sets of eight,
// matching the shifts in DateText and DrawLine.
TDupGridDelegate::TDupGridDelegate(QObject* parent) : QStyledItemDelegate(parent), dates_(1024), texts_(4096) {}

void TDupGridDelegate::DrawLine(QPainter* painter, const QRect& r, int alignment, const QString& text,
                                const QFont& font, Qt::TextElideMode elide, std::size_t hash) const {
  // Laying text out allocates (shaping buffers, script items, font look-ups): a text is laid
  // out when it first shows at this width in this font, and its glyphs are drawn from the
  // cache on every later paint. Glyph runs carry their own font, so the painter's font is
  // never changed.
  // Eight ways per set, least recently used out: the ~500 texts of a screen stay.
  TextSlot* set = &texts_[((hash * 0x9E3779B97F4A7C15ull) >> 55) * 8];
  // The top 9 bits of the multiplied hash choose the set. A slot is a hit only when its width,
  // text and font all match, so two cells that share a hash can never draw each other's text.
  TextSlot* hit = nullptr;
  for (int w = 0; w < 8 && !hit; ++w)
    if (set[w].width == r.width() && set[w].source == text && set[w].font == font) hit = &set[w];
  // On a miss, the slot used longest ago is refilled.
  TextSlot& slot = hit ? *hit : *std::min_element(set, set + 8, [](const TextSlot& a, const TextSlot& b) {
    return a.used < b.used;
  });
  slot.used = ++textClock_;
  if (!hit) {
    slot.source = QString(text.constData(), text.size());  // a copy: `text` may lie in a record
    slot.font = font;
    slot.width = r.width();
    const QFontMetrics fm(font);
    // Text is elided only when it is wider than the cell; ElideNone texts are always laid out
    // whole.
    const QString shown =
        elide != Qt::ElideNone && fm.horizontalAdvance(text) > r.width() ? fm.elidedText(text, elide, r.width()) : slot.source;
    QTextLayout layout(shown, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // A line far wider than any cell keeps the text on one line.
    line.setLineWidth(1e6);
    layout.endLayout();
    slot.runs = layout.glyphRuns();
    slot.shapedWidth = qCeil(line.naturalTextWidth());
    slot.height = qCeil(line.height());
  }
  int x = r.left();
  // Example: right-aligned in a cell from 10 to 109, text 40 pixels wide starts at x = 110 - 40 =
  // 70.
  if (alignment & Qt::AlignRight) x = r.right() + 1 - slot.shapedWidth;
  else if (alignment & Qt::AlignHCenter) x = r.left() + (r.width() - slot.shapedWidth) / 2;
  // The vertical offset rounds up: a 20-pixel cell and 15-pixel text give (20 - 15 + 1) / 2 = 3.
  const QPointF at(x, r.top() + (r.height() - slot.height + 1) / 2);
  for (const QGlyphRun& run : slot.runs) painter->drawGlyphRun(at, run);
}

void TDupGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
  // Any other model, or a row without a file, falls back to the standard painting.
  const auto* model = qobject_cast<const TDupGridModel*>(index.model());
  const TDImage* file = model ? model->File(index.row()) : nullptr;
  if (!file) return QStyledItemDelegate::paint(painter, option, index);
  const bool selected = option.state & QStyle::State_Selected;
  const Cell cell{option, *model, *file, index.row(), index.column(), selected};
  const QPen pen = painter->pen();
  // The background covers the whole cell first; a selected cell takes the palette's highlight
  // instead of the group shade.
  painter->fillRect(option.rect, selected ? option.palette.color(QPalette::Highlight)
                                          : model->CellColor(cell.row, cell.column));
  if (cell.column == CheckBoxColumn)
    PaintCheck(painter, cell);
  else if (cell.column == FileNameColumn)
    PaintFileName(painter, cell);
  else if (cell.column == SimilarityColumn)
    PaintSimilarity(painter, cell);
  else
    PaintText(painter, cell);
  PaintFocus(painter, cell);
  // Only the pen is restored, and only when a Paint helper changed it.
  if (painter->pen() != pen) painter->setPen(pen);
}

const QFont& TDupGridDelegate::CellFont(const Cell& cell) const {
  if (!cell.model.BoldCell(cell.file, cell.column)) return cell.option.font;
  // The bold copy is rebuilt only when the view's font changes.
  if (!boldReady_ || boldBase_ != cell.option.font) {
    boldReady_ = true;
    boldBase_ = cell.option.font;
    bold_ = cell.option.font;
    bold_.setBold(true);
  }
  return bold_;
}

void TDupGridDelegate::SetPen(QPainter* painter, const QColor& color) const {
  const QPen& current = painter->pen();
  // A solid pen of this colour, at most 1 pixel wide, is already in place.
  if (current.color() == color && current.style() == Qt::SolidLine && current.widthF() <= 1) return;
  // A pen made from a colour is a new allocation: the few colours of the grid are kept.
  for (const QPen& pen : pens_)
    if (pen.color() == color) return painter->setPen(pen);
  // A new colour replaces the pens_ entry that follows the last one replaced, in round-robin
  // order.
  QPen& slot = pens_[nextPen_++ % pens_.size()];
  slot = QPen(color);
  painter->setPen(slot);
}

const QString& TDupGridDelegate::DateText(std::uint64_t fileTime) const {
  // The top 8 bits of the multiplied time choose one of 256 sets, and a slot matches only on the
  // exact time. The returned text stays in the cache until its slot is reused.
  DateSlot* set = &dates_[((fileTime * 0x9E3779B97F4A7C15ull) >> 56) * 4];
  DateSlot* hit = nullptr;
  for (int w = 0; w < 4 && !hit; ++w)
    if (set[w].time == fileTime) hit = &set[w];
  DateSlot& slot = hit ? *hit : *std::min_element(set, set + 4, [](const DateSlot& a, const DateSlot& b) {
    return a.used < b.used;
  });
  slot.used = ++dateClock_;
  if (!hit) {
    slot.time = fileTime;
    slot.text = Q(FileTimeToDisplayText(fileTime));
  }
  return slot.text;
}

const QPixmap& TDupGridDelegate::IconFor(const TDImage& file, bool selected) const {
  const QString ext = Q(file.Extension());
  auto it = icons_.constFind(ext);
  if (it == icons_.constEnd()) {
    // The icon depends on the extension alone, never on the file's content.
    static const QMimeDatabase mimes;
    // A made-up file name with this extension makes the MIME database match by extension alone.
    const QMimeType type = mimes.mimeTypeForFile(QStringLiteral("x") + ext, QMimeDatabase::MatchExtension);
    // Tries the type's theme icon first, then its generic type's icon, then the style's plain file
    // icon.
    QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    if (icon.isNull()) icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    const QSize size(16, 16);
    // Two 16-pixel pictures are kept per extension, one for normal rows and one for selected rows.
    it = icons_.insert(ext, Icons{icon.pixmap(size, QIcon::Normal), icon.pixmap(size, QIcon::Selected)});
  }
  return selected ? it->selected : it->normal;
}

void TDupGridDelegate::PaintFileName(QPainter* painter, const Cell& cell) const {
  const QStyleOptionViewItem& option = cell.option;
  const QFont& font = CellFont(cell);
  // The same number area in every row: wide enough for the digits in bold.
  if (numberDigits_ != NumberDigits || numberFont_ != option.font) {
    numberDigits_ = NumberDigits;
    numberFont_ = option.font;
    QFont bold = option.font;
    bold.setBold(true);
    numberWidth_ = QFontMetrics(bold).horizontalAdvance(QString(std::clamp(NumberDigits, 1, 20), u'0'));
  }
  const int n = numberWidth_ + 2;
  const QRect r = option.rect;
  SetPen(painter, option.palette.color(cell.selected ? QPalette::HighlightedText : QPalette::Text));
  char16_t buf[24];
  // The number is the row's display position counted from 1, so the numbers stay in order after a
  // sort.
  const QString number = Digits(cell.row + 1, buf);
  DrawLine(painter, QRect(r.left(), r.top(), n - 1, r.height()), Qt::AlignRight | Qt::AlignVCenter, number, font,
           Qt::ElideNone, static_cast<std::size_t>(cell.row) * 16 + 15);
  const int iconSize = 16;
  const QPixmap& icon = IconFor(cell.file, cell.selected);
  // Cell layout: a number area n pixels wide, a gap, the 16-pixel icon, then the name starting at
  // n + 18.
  painter->drawPixmap(QRect(r.left() + n + 1, r.top() + (r.height() - iconSize) / 2, iconSize, iconSize), icon);
  const QRect textRect(r.left() + n + 18, r.top(), r.width() - n - 18, r.height());
  // The name is read in place from the record; DrawLine copies it only when it lays the name out.
  DrawLine(painter, textRect, Qt::AlignLeft | Qt::AlignVCenter, InPlace(cell.file.FileName), font, Qt::ElideRight,
           reinterpret_cast<std::uintptr_t>(&cell.file) * 16 + FileNameColumn);
}

void TDupGridDelegate::PaintSimilarity(QPainter* painter, const Cell& cell) const {
  const int value = SimilarityValue(cell.file);
  // The box sits 3 pixels inside the cell and is filled in proportion to the value: 95 in a
  // 100-pixel box fills 95 pixels.
  const QRect box = cell.option.rect.adjusted(3, 3, -3, -3);
  painter->fillRect(box, QColor(160, 160, 164));
  // Green at or above HighBound, red at or below LowBound, orange in between.
  const QColor bar = value >= HighBound ? QColor(0, 128, 0)
                     : value <= LowBound ? QColor(255, 0, 0)
                                         : QColor(255, 128, 64);
  QRect filled = box;
  filled.setWidth(box.width() * std::clamp(value, 0, 100) / 100);
  painter->fillRect(filled, bar);
  SetPen(painter, Qt::black);
  painter->drawRect(box.adjusted(0, 0, -1, -1));
  // The 8-point font is rebuilt only when the view's font changes.
  if (!smallReady_ || smallBase_ != cell.option.font) {
    smallReady_ = true;
    smallBase_ = cell.option.font;
    small_ = cell.option.font;
    small_.setPointSize(8);
  }
  SetPen(painter, Qt::white);
  DrawLine(painter, box, Qt::AlignCenter, Percent(value), small_, Qt::ElideRight,
           reinterpret_cast<std::uintptr_t>(&cell.file) * 16 + SimilarityColumn);
}

void TDupGridDelegate::PaintText(QPainter* painter, const Cell& cell) const {
  const TDImage& file = cell.file;
  char16_t buf[32];
  QString text;
  switch (cell.column) {
    case FolderColumn: text = InPlace(file.Folder.str()); break;
    case FileSizeColumn: {
      const std::string size = FormatByteSize(file.Size);  // short enough for the string's own buffer
      const std::size_t n = std::min(size.size(), std::size(buf));
      // Each byte of the size text is widened as unsigned into buf, 32 at most; the text over buf
      // is good only during this call.
      for (std::size_t i = 0; i < n; ++i) buf[i] = static_cast<unsigned char>(size[i]);
      text = QString::fromRawData(reinterpret_cast<const QChar*>(buf), static_cast<qsizetype>(n));
      break;
    }
    case CreatedColumn: text = DateText(file.CreatedTime); break;
    case ModifiedColumn: text = DateText(file.ModifiedTime); break;
    case AccessedColumn: text = DateText(file.AccessedTime); break;
    case GroupColumn: text = Digits(file.Group ? file.Group->GroupNumber : 0, buf); break;
    case ResolutionColumn: text = ResolutionText(file); break;
    default: return;
  }
  SetPen(painter, cell.option.palette.color(cell.selected ? QPalette::HighlightedText : QPalette::Text));
  const QWidget* widget = cell.option.widget;
  const QStyle* style = widget ? widget->style() : QApplication::style();
  // The same margin CellWidth measures with, so the measured columns fit their texts.
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
  // Folders are elided in the middle so both ends of the path show; other columns use the view's
  // elide mode.
  DrawLine(painter, cell.option.rect.adjusted(margin, 0, -margin, 0), TDupGridModel::CellAlignment(cell.column), text,
           CellFont(cell), cell.column == FolderColumn ? Qt::ElideMiddle : cell.option.textElideMode, reinterpret_cast<std::uintptr_t>(&file) * 16 + static_cast<std::size_t>(cell.column));
}

void TDupGridDelegate::PaintCheck(QPainter* painter, const Cell& cell) const {
  // Where the standard delegate puts it, so a click on it (editorEvent) ticks it.
  QStyleOptionViewItem check(cell.option);
  check.features |= QStyleOptionViewItem::HasCheckIndicator;
  check.checkState = cell.file.CheckState != csUnchecked ? Qt::Checked : Qt::Unchecked;
  check.displayAlignment = Qt::Alignment(TDupGridModel::CellAlignment(CheckBoxColumn));
  check.text.clear();
  const QWidget* widget = cell.option.widget;
  const QStyle* style = widget ? widget->style() : QApplication::style();
  if (checkCell_ != cell.option.rect.size()) {  // the indicator's place in a cell of this size
    checkCell_ = cell.option.rect.size();
    checkRect_ = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &check, widget)
                     .translated(-cell.option.rect.topLeft());
  }
  // Focus is drawn separately, by PaintFocus.
  check.state &= ~QStyle::State_HasFocus;
  check.state |= check.checkState == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
  // The style draws the indicator with gradients and pens made on every call: it is drawn once
  // per look into a picture and copied from there.
  const int state = static_cast<int>(check.state & (QStyle::State_On | QStyle::State_Off | QStyle::State_Enabled |
                                                     QStyle::State_Active | QStyle::State_Selected));
  // Pictures are made at the device's pixel ratio, so a high-density screen gets a sharp box.
  const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
  CheckPicture* picture = nullptr;
  // A picture is reused when state, size, palette and pixel ratio all match; otherwise the next
  // entry of checks_ is replaced in round-robin order.
  for (CheckPicture& c : checks_)
    if (c.state == state && c.size == checkRect_.size() && c.palette == check.palette.cacheKey() && c.ratio == ratio)
      picture = &c;
  if (!picture) {
    picture = &checks_[nextCheck_++ % checks_.size()];
    picture->state = state;
    picture->size = checkRect_.size();
    picture->palette = check.palette.cacheKey();
    picture->ratio = ratio;
    picture->pixmap = QPixmap(checkRect_.size() * ratio);
    picture->pixmap.setDevicePixelRatio(ratio);
    picture->pixmap.fill(Qt::transparent);
    QPainter p(&picture->pixmap);
    check.rect = QRect(QPoint(0, 0), checkRect_.size());
    style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &check, &p, widget);
  }
  // The indicator lands at the place within the cell that the style reported.
  painter->drawPixmap(checkRect_.topLeft() + cell.option.rect.topLeft(), picture->pixmap);
}

void TDupGridDelegate::PaintFocus(QPainter* painter, const Cell& cell) const {
  // Only the cell with keyboard focus gets a frame.
  if (!(cell.option.state & QStyle::State_HasFocus)) return;
  QStyleOptionFocusRect focus;
  focus.QStyleOption::operator=(cell.option);
  focus.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
  // The frame is drawn against the highlight colour on a selected cell and against the window
  // colour otherwise.
  focus.backgroundColor = cell.option.palette.color(cell.selected ? QPalette::Highlight : QPalette::Window);
  const QWidget* widget = cell.option.widget;
  const QStyle* style = widget ? widget->style() : QApplication::style();
  style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
}
