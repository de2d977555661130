#pragma once
// A text and hex viewer that reads the file in pages with pread, so a file of any size opens
// at once and scrolls without being loaded whole. Text is shown in a monospace font in the
// detected encoding; hex shows 16 bytes a row with offset and characters.
//
// The file stays open while it is shown; Close() (or opening another file) releases it.
#include "preview/PreviewFile.h"
#include "preview/PreviewKind.h"

#include <QAbstractScrollArea>
#include <QStringList>

#include <cstdint>
#include <string>
#include <string_view>

class TTextHexViewer : public QAbstractScrollArea {
  Q_OBJECT

public:
  enum class TMode { Text, Hex };

  explicit TTextHexViewer(QWidget* parent = nullptr);
  ~TTextHexViewer() override;

  // Opens the file; false when it cannot be opened (the viewer is then empty).
  bool Open(const std::u16string& path, TMode mode, TTextEncoding encoding);
  void Close();
  bool IsOpen() const { return fd_.Valid(); }
  TMode Mode() const { return mode_; }
  TTextEncoding Encoding() const { return encoding_; }
  std::int64_t FileSize() const { return size_; }
  // Offset of the first byte shown.
  std::int64_t TopOffset() const { return top_; }
  // Scrolls so that the row or line holding `offset` is at the top.
  void ScrollToOffset(std::int64_t offset);
  // The rows as they are painted (for the tests and for copying).
  QStringList VisibleRows() const;

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

private:
  int VisibleRowCount() const;
  int UnitSize() const;  // 2 for UTF-16, else 1
  std::int64_t DataStart() const;
  // Bytes of the file from offset, at most length (fewer at the end of the file or on a
  // read error). Valid until the next call.
  std::string_view Bytes(std::int64_t offset, std::size_t length) const;
  // Text mode: the start of the line after the one starting at offset, and before it.
  std::int64_t NextLine(std::int64_t offset) const;
  std::int64_t LineStartAtOrBefore(std::int64_t offset) const;
  std::int64_t MoveLines(std::int64_t offset, int lines) const;
  QString DecodeLine(std::string_view bytes) const;
  QString HexRow(std::int64_t offset) const;
  void UpdateScrollBar();
  void OnScrollAction(int action);
  void OnScrollValue(int value);
  std::int64_t ValueToOffset(int value) const;
  int OffsetToValue(std::int64_t offset) const;
  std::int64_t MaxTop() const;

  TFileDescriptor fd_;
  TMode mode_ = TMode::Text;
  TTextEncoding encoding_ = TTextEncoding::Utf8;
  std::int64_t size_ = 0;
  std::int64_t top_ = 0;
  bool settingValue_ = false;
  int offsetDigits_ = 8;
  // The page cache: one window of the file.
  mutable std::string window_;
  mutable std::int64_t windowStart_ = 0;
};
