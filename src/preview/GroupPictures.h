#pragma once
// The pictures of one group side by side, for choosing between copies of a photo: each tile
// shows one picture shrunk to the tile, with a caption (its resolution, size and name). The
// tile of the current row is framed; a click on a tile asks for its row.
//
// Decoding runs on two worker threads. Showing another group makes every pending decode
// stale: its result is dropped, so moving quickly through the groups never queues up work.
#include <QFrame>
#include <QImage>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QHBoxLayout;
class QLabel;
class TImageView;

struct TGroupPicture {
  std::u16string Path;
  QString Caption;  // under the picture
};

class TGroupPictures : public QFrame {
  Q_OBJECT

public:
  explicit TGroupPictures(QWidget* parent = nullptr);
  ~TGroupPictures() override;

  // Shows the pictures (in their order) and frames the one at `current`. The same paths as
  // shown already only move the frame.
  void ShowGroup(std::vector<TGroupPicture> pictures, int current);
  void Clear();

  int Count() const { return static_cast<int>(pictures_.size()); }
  int Current() const { return current_; }
  // The picture of a tile as decoded (null until its decode has ended or when it failed).
  QImage TileImage(int index) const;
  QString TileCaption(int index) const;
  // Waits until no decode runs (tests).
  void WaitIdle();

signals:
  // A tile was clicked.
  void PictureClicked(int index);
  // Every tile of the group shown has its result (picture or "cannot show").
  void AllDecoded();

private:
  struct TTile {
    QFrame* Box = nullptr;
    TImageView* View = nullptr;
    QLabel* Caption = nullptr;
    bool Done = false;
  };

  void BuildTiles();
  void FrameCurrent();
  void RequestDecodes();
  void TileDecoded(std::uint64_t generation, int index, const QImage& image, QSize original);

  std::vector<TGroupPicture> pictures_;
  std::vector<TTile> tiles_;
  int current_ = -1;
  QHBoxLayout* stripLayout_ = nullptr;
  std::shared_ptr<std::atomic<std::uint64_t>> generation_;
  QThreadPool pool_;
};
