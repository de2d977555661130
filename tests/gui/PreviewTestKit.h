#pragma once
// Helpers of the preview tests: the application object, sample files made on the spot
// (pictures, PDF documents, text in several encodings, binary data) and file records over
// them, and a results "grid" that is a plain list of rows.
#include "TestApp.h"
#include "engine/DImage.h"
#include "platform/PathCodec.h"
#include "preview/FileViewer.h"
#include "preview/PreviewNavigator.h"
#include "testkit/TempHome.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QTest>

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace previewtest {
namespace fs = std::filesystem;

using guitest::App;

// Put first among a fixture's members when later members are widgets.
struct TAppFirst {
  TAppFirst() { App(); }
};

inline std::u16string U16(const fs::path& path) { return DecodePath(path.native()); }

// A picture with a gradient and a diagonal, so a decode can be told from an empty image.
inline QImage SamplePicture(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, 128));
  QPainter p(&image);
  p.setPen(QPen(Qt::black, std::max(1, width / 100)));
  p.drawLine(0, 0, width, height);
  return image;
}

inline fs::path WritePicture(const fs::path& file, int width, int height, const char* format) {
  fs::create_directories(file.parent_path());
  EXPECT_TRUE(SamplePicture(width, height).save(QString::fromStdString(file.string()), format));
  return file;
}

// A PDF document with the given number of pages, each page showing its number.
inline fs::path WritePdf(const fs::path& file, int pages) {
  fs::create_directories(file.parent_path());
  QPdfWriter writer(QString::fromStdString(file.string()));
  writer.setPageSize(QPageSize(QPageSize::A5));
  writer.setPageOrientation(QPageLayout::Portrait);
  QPainter p(&writer);
  QFont font = p.font();
  font.setPointSize(48);
  p.setFont(font);
  for (int i = 0; i < pages; ++i) {
    if (i > 0) writer.newPage();
    p.drawText(QRect(0, 0, writer.width(), writer.height()), Qt::AlignCenter, QString::number(i + 1));
  }
  p.end();
  return file;
}

inline fs::path WriteBytes(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  FILE* f = fopen(file.c_str(), "wb");
  EXPECT_NE(f, nullptr);
  if (f) {
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  return file;
}

inline std::string BinaryBytes(std::size_t count) {
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>((i * 37 + i / 7) & 0xff);
  return bytes;
}

// Number of descriptors of this process open on `file`.
inline int OpenDescriptorsOn(const fs::path& file) {
  int count = 0;
  std::error_code ec;
  const fs::path target = fs::weakly_canonical(file, ec);
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
    std::error_code ec2;
    const fs::path link = fs::read_symlink(entry.path(), ec2);
    if (!ec2 && (link == target || link.native() == target.native() + " (deleted)")) ++count;
  }
  return count;
}

// Waits until the viewer has no decode or conversion left, then lets the last signal land.
inline bool WaitSettled(TFileViewer& viewer, int timeoutMs = 10000) {
  const bool settled = QTest::qWaitFor([&] { return !viewer.Busy(); }, timeoutMs);
  QCoreApplication::processEvents();
  return settled;
}

// File records in groups, one row each, like the results grid.
class TRecordRows {
public:
  TDImage& Add(const fs::path& file, int group) {
    const std::u16string folder = U16(file.parent_path()) + u"/";
    std::error_code ec;
    const auto size = static_cast<std::int64_t>(fs::is_regular_file(file, ec) ? fs::file_size(file) : 0);
    records_.push_back(std::make_unique<TDImage>(TSharedFolder(folder), false, U16(file.filename()), size,
                                                 0, 0, 0));
    while (static_cast<int>(groups_.size()) < group) {
      groups_.push_back(std::make_unique<TDGroup>());
      groups_.back()->GroupNumber = static_cast<int>(groups_.size());
    }
    TDImage& record = *records_.back();
    groups_[static_cast<std::size_t>(group - 1)]->push_back(&record);
    record.Group = groups_[static_cast<std::size_t>(group - 1)].get();
    return record;
  }
  // Rows in group order, the members of each group in their order.
  std::vector<TDImage*> Rows() const {
    std::vector<TDImage*> rows;
    for (const auto& group : groups_) rows.insert(rows.end(), group->begin(), group->end());
    return rows;
  }

private:
  std::vector<std::unique_ptr<TDImage>> records_;
  std::vector<std::unique_ptr<TDGroup>> groups_;
};

// A results grid reduced to its rows and selection. Selecting a row runs `onSelect`, as the
// main window's selection handler moves the preview panel along.
class TFakeNavigator : public TPreviewNavigator {
public:
  explicit TFakeNavigator(std::vector<TDImage*> rows) : rows_(std::move(rows)) {}
  int RowCount() const override { return static_cast<int>(rows_.size()); }
  int SelectedRow() const override { return selected_; }
  void SelectRow(int row) override {
    selected_ = row;
    if (onSelect) onSelect(row);
  }
  TDImage* RowRecord(int row) const override {
    return row >= 0 && row < RowCount() ? rows_[static_cast<std::size_t>(row)] : nullptr;
  }
  void RowCheckStateChanged(int row) override {
    checkCells[row] = RowRecord(row)->CheckState != 0;
    ++repaints;
  }

  std::function<void(int)> onSelect;
  std::map<int, bool> checkCells;  // the check cells as the grid would draw them
  int repaints = 0;

private:
  std::vector<TDImage*> rows_;
  int selected_ = -1;
};

}  // namespace previewtest
