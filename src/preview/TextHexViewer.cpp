/*
 * Shows a file as decoded text lines or as hex rows while keeping only one cached window of it in
 * memory: Bytes serves every read through window_ and refills it with pread whenever a request
 * falls outside it. All positions are byte offsets. top_ is the offset of the first painted row;
 * in text mode it is snapped to a row start found by scanning for LF code units with NextLine and
 * LineStartAtOrBefore. The vertical scroll bar is a scaled image of top_ between DataStart and
 * MaxTop: OffsetToValue and ValueToOffset convert both ways, and settingValue_ stops the bar's own
 * signals from feeding programmatic changes back. paintEvent draws VisibleRows and sizes the
 * horizontal bar from the widest row.
 */
#include "preview/TextHexViewer.h"

#include <QFontDatabase>
#include <QPainter>
#include <QScrollBar>
#include <QStringDecoder>
#include <QWheelEvent>

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

constexpr int HexRowBytes = 16;
// Longer lines are broken into rows of this many bytes, so one row never needs more.
constexpr std::int64_t MaxLineBytes = 4096;
// One pread fills the page cache with this much (a screen of long lines fits).
constexpr std::size_t PageBytes = 512 * 1024;
// Cap on the vertical scroll bar's range so it fits in an int; larger files are mapped onto it by
// ValueToOffset and OffsetToValue.
constexpr int MaxScrollValue = 1 << 30;

// Width of the offset column: at least 8 hex digits, plus one for each further nibble the size
// needs, up to 16. A size of 0xFFFFFFFF keeps 8 digits; 0x100000000 shifted right by 32 is
// nonzero, so it gets 9.
int HexDigits(std::int64_t size) {
  int digits = 8;
  while (digits < 16 && (size >> (4 * digits)) != 0) ++digits;
  return digits;
}

}  // namespace

// The monospace font makes hex columns and tab stops line up by character count; StrongFocus lets
// the widget take keyboard focus.
TTextHexViewer::TTextHexViewer(QWidget* parent) : QAbstractScrollArea(parent) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setStyleHint(QFont::Monospace);
  setFont(font);
  viewport()->setAutoFillBackground(true);
  viewport()->setBackgroundRole(QPalette::Base);
  setFocusPolicy(Qt::StrongFocus);
  // actionTriggered handles single steps and page moves in file rows; valueChanged handles drags
  // and other direct value changes.
  connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, &TTextHexViewer::OnScrollAction);
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &TTextHexViewer::OnScrollValue);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

TTextHexViewer::~TTextHexViewer() = default;

bool TTextHexViewer::Open(const std::u16string& path, TMode mode, TTextEncoding encoding) {
  // Releases any previous file and cache first, so a failed open leaves the viewer empty.
  Close();
  fd_ = OpenPreviewFile(path);
  if (!fd_.Valid()) return false;
  // The size is read once from the end position; a failed lseek counts as an empty file.
  const off_t end = ::lseek(fd_.Get(), 0, SEEK_END);
  size_ = end < 0 ? 0 : static_cast<std::int64_t>(end);
  mode_ = mode;
  encoding_ = encoding;
  offsetDigits_ = HexDigits(size_);
  // mode_ and encoding_ must be set before this, since DataStart and UpdateScrollBar depend on
  // them; in text mode the view starts after the byte order mark.
  top_ = mode_ == TMode::Text ? DataStart() : 0;
  UpdateScrollBar();
  viewport()->update();
  return true;
}

void TTextHexViewer::Close() {
  fd_.Close();
  size_ = 0;
  top_ = 0;
  horizontalScrollBar()->setRange(0, 0);
  window_.clear();
  // shrink_to_fit gives back the page-sized buffer instead of keeping its capacity while nothing
  // is open.
  window_.shrink_to_fit();
  windowStart_ = 0;
  UpdateScrollBar();
  viewport()->update();
}

int TTextHexViewer::UnitSize() const {
  return encoding_ == TTextEncoding::Utf16LE || encoding_ == TTextEncoding::Utf16BE ? 2 : 1;
}

// First content byte: in text mode the BOM length of the encoding, limited to the file size so a
// file shorter than its BOM does not start past its end.
std::int64_t TTextHexViewer::DataStart() const {
  return mode_ == TMode::Text ? std::min<std::int64_t>(BomLength(encoding_), size_) : 0;
}

// Returns a view into window_ that stays valid until a later call refills it; a closed file or an
// out-of-range offset gives an empty view, and the length is cut at the end of the file.
std::string_view TTextHexViewer::Bytes(std::int64_t offset, std::size_t length) const {
  if (!fd_.Valid() || offset < 0 || offset >= size_) return {};
  length = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(length), size_ - offset));
  const std::int64_t windowEnd = windowStart_ + static_cast<std::int64_t>(window_.size());
  if (offset < windowStart_ || offset + static_cast<std::int64_t>(length) > windowEnd) {
    // Read a page around the request: a little before it for scrolling back.
    const std::size_t want = std::max(PageBytes, length + MaxLineBytes);
    // The window starts up to MaxLineBytes before the request, rounded down to an even offset so
    // UTF-16 code units stay aligned. For offset 10000 and length 4096, want is 512 KiB, start is
    // 5904, and the request begins 4096 bytes into the window.
    const std::int64_t start = std::max<std::int64_t>(0, offset - MaxLineBytes) & ~std::int64_t{1};
    window_.resize(want);
    std::size_t got = 0;
    // pread can return fewer bytes than asked, so it loops: EINTR retries, while end of file or
    // another error stops with what was read.
    while (got < want) {
      const ssize_t n = ::pread(fd_.Get(), window_.data() + got, want - got,
                                static_cast<off_t>(start + static_cast<std::int64_t>(got)));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    window_.resize(got);
    windowStart_ = start;
  }
  const std::int64_t skip = offset - windowStart_;
  // When the read stopped short of the requested offset, the window is kept but an empty view is
  // returned.
  if (skip >= static_cast<std::int64_t>(window_.size())) return {};
  return std::string_view(window_).substr(static_cast<std::size_t>(skip), length);
}

// Text lines end at LF (in UTF-16 at the LF code unit); rows longer than MaxLineBytes wrap.
std::int64_t TTextHexViewer::NextLine(std::int64_t offset) const {
  // Scans at most MaxLineBytes in steps of one code unit and returns the offset just after the
  // first LF. In UTF-16LE the bytes 41 00 0A 00 at offset 0 match at i = 2, which gives 4.
  const std::string_view bytes = Bytes(offset, MaxLineBytes);
  const int unit = UnitSize();
  for (std::size_t i = 0; i + unit <= bytes.size(); i += unit) {
    const bool lf = unit == 1 ? bytes[i] == '\n'
                    : encoding_ == TTextEncoding::Utf16LE ? bytes[i] == '\n' && bytes[i + 1] == 0
                                                          : bytes[i] == 0 && bytes[i + 1] == '\n';
    if (lf) return offset + static_cast<std::int64_t>(i) + unit;
  }
  // With no LF within reach, the row ends after the whole code units read, which wraps a long line
  // at MaxLineBytes. At or past the end the result is not above offset, and VisibleRows treats
  // that as the end.
  return std::min(size_, offset + static_cast<std::int64_t>(bytes.size() / unit * unit));
}

// Clamps offset into [DataStart, size_], aligns it to a whole code unit counted from DataStart,
// then scans back up to MaxLineBytes for an LF, leaving out the byte at offset itself. For
// "ab\ncd" and offset 4, the bytes "ab\nc" are searched, the LF is found at 2, and 3 is returned;
// an offset already at a line start comes back unchanged.
std::int64_t TTextHexViewer::LineStartAtOrBefore(std::int64_t offset) const {
  const int unit = UnitSize();
  const std::int64_t first = DataStart();
  offset = std::max(first, std::min(offset, size_));
  offset -= (offset - first) % unit;
  const std::int64_t from = std::max(first, offset - MaxLineBytes);
  const std::string_view bytes = Bytes(from, static_cast<std::size_t>(offset - from));
  for (std::int64_t i = static_cast<std::int64_t>(bytes.size()) - unit; i >= 0; i -= unit) {
    const auto p = static_cast<std::size_t>(i);
    const bool lf = unit == 1 ? bytes[p] == '\n'
                    : encoding_ == TTextEncoding::Utf16LE ? bytes[p] == '\n' && bytes[p + 1] == 0
                                                          : bytes[p] == 0 && bytes[p + 1] == '\n';
    if (lf) return from + i + unit;
  }
  // Reaching DataStart means the first line. Otherwise the line is longer than the scan, and the
  // wrapped row starts at offset.
  return from == first ? first : offset;  // no line break within reach: start where asked
}

// Moves by whole rows, stopping early at the end of the file or at DataStart. Going back, stepping
// one unit before offset puts the LF that ends the previous line outside the scan, so the start of
// that previous line is found.
std::int64_t TTextHexViewer::MoveLines(std::int64_t offset, int lines) const {
  for (; lines > 0 && offset < size_; --lines) offset = NextLine(offset);
  for (; lines < 0 && offset > DataStart(); ++lines)
    offset = LineStartAtOrBefore(offset - UnitSize());
  return offset;
}

// Each row is decoded on its own, and Stateless keeps decoder state from carrying over between
// rows. Any encoding other than Latin-1 and the two UTF-16 forms is read as UTF-8.
QString TTextHexViewer::DecodeLine(std::string_view bytes) const {
  QString text;
  switch (encoding_) {
    case TTextEncoding::Latin1: text = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size())); break;
    case TTextEncoding::Utf16LE:
    case TTextEncoding::Utf16BE: {
      QStringDecoder decoder(encoding_ == TTextEncoding::Utf16LE ? QStringConverter::Utf16LE
                                                                 : QStringConverter::Utf16BE,
                             QStringConverter::Flag::Stateless);
      text = decoder(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
      break;
    }
    default: text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
  }
  while (text.endsWith(u'\n') || text.endsWith(u'\r')) text.chop(1);
  QString out;
  out.reserve(text.size());
  // Trailing CR and LF were already chopped. Tabs expand to the next multiple of 8 columns (3
  // characters so far gives 5 spaces), and C0 and C1 control characters become '.'.
  for (const QChar c : text) {
    if (c == u'\t') out.append(QString(8 - out.size() % 8, u' '));
    else if (c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() < 0xa0)) out.append(u'.');
    else out.append(c);
  }
  return out;
}

// Builds one hex row: the uppercase offset padded to offsetDigits_, two spaces, 16 two-digit bytes
// with an extra space before the ninth, then printable ASCII with '.' for all other bytes.
QString TTextHexViewer::HexRow(std::int64_t offset) const {
  const std::string_view bytes = Bytes(offset, HexRowBytes);
  QString row = QString::number(offset, 16).toUpper().rightJustified(offsetDigits_, u'0');
  row += u"  "_qs;
  QString chars;
  for (int i = 0; i < HexRowBytes; ++i) {
    if (i == 8) row += u' ';
    if (static_cast<std::size_t>(i) < bytes.size()) {
      const auto b = static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
      row += QString::number(b, 16).toUpper().rightJustified(2, u'0') + u' ';
      chars += b >= 0x20 && b < 0x7f ? QChar(b) : QChar(u'.');
    } else {
      // A short last row gets three spaces per missing byte, so its character column lines up with
      // the full rows above it.
      row += u"   "_qs;
    }
  }
  return row + u' ' + chars;
}

// Counts the rows that fit after a 4-pixel margin, never fewer than one, so the scrolling
// arithmetic still works on a tiny viewport.
int TTextHexViewer::VisibleRowCount() const {
  const int height = std::max(1, fontMetrics().lineSpacing());
  return std::max(1, (viewport()->height() - 4) / height);
}

QStringList TTextHexViewer::VisibleRows() const {
  QStringList rows;
  if (!fd_.Valid()) return rows;
  const int count = VisibleRowCount();
  std::int64_t offset = top_;
  for (int i = 0; i < count && offset < size_; ++i) {
    if (mode_ == TMode::Hex) {
      rows << HexRow(offset);
      offset += HexRowBytes;
    } else {
      const std::int64_t next = NextLine(offset);
      // A row that makes no progress means the end of the file and ends the list early.
      if (next <= offset) break;
      rows << DecodeLine(Bytes(offset, static_cast<std::size_t>(next - offset)));
      offset = next;
    }
  }
  return rows;
}

void TTextHexViewer::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  painter.setFont(font());
  painter.setPen(palette().color(QPalette::Text));
  const int height = fontMetrics().lineSpacing();
  // Rows start 4 pixels in and shift left by the horizontal scroll value; horizontal scrolling is
  // done by repainting, not by moving pixels.
  const int x = 4 - horizontalScrollBar()->value();
  int y = 2 + fontMetrics().ascent();
  int widest = 0;
  for (const QString& row : VisibleRows()) {
    painter.drawText(x, y, row);
    widest = std::max(widest, fontMetrics().horizontalAdvance(row));
    y += height;
  }
  // Long lines scroll sideways; the range follows the rows on screen.
  const int range = std::max(0, widest + 8 - viewport()->width());
  // The range is the widest visible row plus both 4-pixel margins beyond the viewport width, so it
  // changes as lines of other lengths come into view; the steps are set only together with a
  // changed range.
  if (range != horizontalScrollBar()->maximum()) {
    horizontalScrollBar()->setRange(0, range);
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setSingleStep(fontMetrics().horizontalAdvance(u'0') * 4);
  }
}

// No pixels are moved, because paintEvent reads both scroll values itself and a repaint is enough.
void TTextHexViewer::scrollContentsBy(int, int) { viewport()->update(); }

void TTextHexViewer::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBar();
}

void TTextHexViewer::wheelEvent(QWheelEvent* event) {
  // One notch is 120 units of angleDelta. Smaller deltas and a closed file go to the default
  // handling; each notch moves three rows, upward for a positive delta.
  const int notches = event->angleDelta().y() / 120;
  if (notches == 0 || !fd_.Valid()) return QAbstractScrollArea::wheelEvent(event);
  const int lines = -notches * 3;
  ScrollToOffset(mode_ == TMode::Hex ? top_ + std::int64_t{lines} * HexRowBytes : MoveLines(top_, lines));
  event->accept();
}

// Largest top_ that still fills the viewport down to the file's last row. In hex mode, a 100-byte
// file with 5 visible rows has 7 rows, so the top is (7 - 5) * 16 = 32.
std::int64_t TTextHexViewer::MaxTop() const {
  if (!fd_.Valid() || size_ == 0) return 0;
  const int rows = VisibleRowCount();
  if (mode_ == TMode::Hex) {
    const std::int64_t total = (size_ + HexRowBytes - 1) / HexRowBytes;
    return std::max<std::int64_t>(0, total - rows) * HexRowBytes;
  }
  // The top line that shows the end of the file in the last row.
  std::int64_t last = LineStartAtOrBefore(size_);
  // A file ending in LF makes the end itself look like a line start; stepping back one unit finds
  // the start of the last line that has text.
  if (last >= size_) last = LineStartAtOrBefore(size_ - UnitSize());
  return MoveLines(last, -(rows - 1));
}

// The scroll bar counts rows (hex) or bytes (text), scaled down for files too big for an int.
std::int64_t TTextHexViewer::ValueToOffset(int value) const {
  // Maps a bar value linearly onto 0..MaxTop in long double to avoid 64-bit overflow of value *
  // max, then snaps to a row start. The bar maximum always gives MaxTop exactly.
  const std::int64_t max = MaxTop();
  const int maxValue = verticalScrollBar()->maximum();
  if (maxValue <= 0) return 0;
  if (value >= maxValue) return max;
  const auto offset = static_cast<std::int64_t>(static_cast<long double>(value) * max / maxValue);
  return mode_ == TMode::Hex ? offset / HexRowBytes * HexRowBytes : LineStartAtOrBefore(offset);
}

// Inverse of ValueToOffset, truncating toward zero; offsets beyond MaxTop map to the bar maximum.
int TTextHexViewer::OffsetToValue(std::int64_t offset) const {
  const std::int64_t max = MaxTop();
  const int maxValue = verticalScrollBar()->maximum();
  if (max <= 0) return 0;
  return static_cast<int>(static_cast<long double>(std::min(offset, max)) * maxValue / max);
}

// Recomputes the bar after a size, mode or file change: hex counts rows and text counts bytes,
// both capped at MaxScrollValue. settingValue_ stays set around setRange and setValue so
// OnScrollValue ignores the changes they emit.
void TTextHexViewer::UpdateScrollBar() {
  QScrollBar* bar = verticalScrollBar();
  const std::int64_t max = MaxTop();
  const std::int64_t units = mode_ == TMode::Hex ? max / HexRowBytes : max;
  settingValue_ = true;
  bar->setRange(0, static_cast<int>(std::min<std::int64_t>(units, MaxScrollValue)));
  // The text-mode page step is in bytes, 40 per visible row.
  bar->setPageStep(std::max(1, mode_ == TMode::Hex ? VisibleRowCount() : VisibleRowCount() * 40));
  // A taller viewport lowers MaxTop, so top_ is pulled back to keep the last page full.
  top_ = std::min(top_, max);
  bar->setValue(OffsetToValue(top_));
  settingValue_ = false;
}

void TTextHexViewer::ScrollToOffset(std::int64_t offset) {
  if (!fd_.Valid()) return;
  // Clamps between DataStart and MaxTop, then snaps to the 16-byte row or the text row that holds
  // offset.
  offset = std::clamp<std::int64_t>(offset, DataStart(), MaxTop());
  top_ = mode_ == TMode::Hex ? offset / HexRowBytes * HexRowBytes : LineStartAtOrBefore(offset);
  settingValue_ = true;
  verticalScrollBar()->setValue(OffsetToValue(top_));
  settingValue_ = false;
  viewport()->update();
}

// Line and page steps move by rows of the file; a drag maps the bar position onto the file.
void TTextHexViewer::OnScrollAction(int action) {
  // Line and page steps move top_ by rows, with a page keeping one row of overlap, and
  // setSliderPosition puts the bar where that row lands. QAbstractSlider applies the slider
  // position as its value after this signal; that value equals OffsetToValue(top_), so
  // OnScrollValue leaves top_ alone. Other actions return here and reach OnScrollValue.
  if (!fd_.Valid()) return;
  int lines = 0;
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: lines = 1; break;
    case QAbstractSlider::SliderSingleStepSub: lines = -1; break;
    case QAbstractSlider::SliderPageStepAdd: lines = VisibleRowCount() - 1; break;
    case QAbstractSlider::SliderPageStepSub: lines = -(VisibleRowCount() - 1); break;
    case QAbstractSlider::SliderToMinimum: top_ = DataStart(); break;
    case QAbstractSlider::SliderToMaximum: top_ = MaxTop(); break;
    default: return;
  }
  // The upper bound is raised to at least DataStart so the clamp range never has its low end above
  // its high end.
  if (lines != 0)
    top_ = std::clamp<std::int64_t>(
        mode_ == TMode::Hex ? top_ + std::int64_t{lines} * HexRowBytes : MoveLines(top_, lines),
        DataStart(), std::max(DataStart(), MaxTop()));
  settingValue_ = true;
  verticalScrollBar()->setSliderPosition(OffsetToValue(top_));
  settingValue_ = false;
  viewport()->update();
}

void TTextHexViewer::OnScrollValue(int value) {
  // Drag path: a value that top_ did not produce itself is turned into an offset snapped to a row
  // start.
  if (settingValue_ || value == OffsetToValue(top_)) return;  // already there (a step)
  top_ = std::max(DataStart(), ValueToOffset(value));
  viewport()->update();
}
