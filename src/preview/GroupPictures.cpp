/*
 * Shows one group's pictures as a row of tiles, decodes each picture on a two-thread pool and
 * highlights the current one. ShowGroup is the entry point. With the same paths it only moves the
 * highlight. Otherwise it stores the pictures, bumps the shared generation counter, rebuilds the
 * tiles, highlights and queues one decode per picture. Each job keeps the generation it was queued
 * under and checks it before decoding, after decoding and again on the widget's thread in
 * TileDecoded, so results of a replaced group never reach the tiles.
 */
#include "preview/GroupPictures.h"

#include "preview/ImageLoader.h"
#include "preview/ImageView.h"

#include <QBoxLayout>
#include <QLabel>

#include <algorithm>

namespace {

// The decode size of a tile: enough for a sharp tile on a large panel, small enough to decode
// a whole group quickly.
constexpr QSize kDecodeFit(480, 360);
constexpr int kTileMinWidth = 90;

}  // namespace

TGroupPictures::TGroupPictures(QWidget* parent)
    : QFrame(parent), generation_(std::make_shared<std::atomic<std::uint64_t>>(0)) {
  // Two decodes run at once; other jobs wait in the pool's queue.
  pool_.setMaxThreadCount(2);
  pool_.setExpiryTimeout(30000);
  // The tiles share the panel's width: a group of similar pictures is a handful of files.
  stripLayout_ = new QHBoxLayout(this);
  stripLayout_->setContentsMargins(2, 2, 2, 2);
  stripLayout_->setSpacing(6);
}

TGroupPictures::~TGroupPictures() {
  // Bumping first makes every queued job return on its first check, so waitForDone only waits for
  // decodes already running and no job outlives the widget.
  generation_->fetch_add(1);
  pool_.waitForDone();
}

void TGroupPictures::WaitIdle() { pool_.waitForDone(); }

// An empty group with current -1; when nothing is shown yet, the path comparison matches on empty
// vectors and only FrameCurrent runs.
void TGroupPictures::Clear() { ShowGroup({}, -1); }

void TGroupPictures::ShowGroup(std::vector<TGroupPicture> pictures, int current) {
  // Only the paths are compared, in order; with equal paths the tiles, their captions and their
  // decodes are kept as they are.
  const bool samePictures =
      pictures.size() == pictures_.size() &&
      std::equal(pictures.begin(), pictures.end(), pictures_.begin(),
                 [](const TGroupPicture& a, const TGroupPicture& b) { return a.Path == b.Path; });
  current_ = current;
  if (samePictures) {
    FrameCurrent();
    return;
  }
  pictures_ = std::move(pictures);
  generation_->fetch_add(1);  // drops every decode of the group shown before
  BuildTiles();
  FrameCurrent();
  RequestDecodes();
}

void TGroupPictures::BuildTiles() {
  // Deleting the box also deletes its view and caption, which are its children.
  for (TTile& tile : tiles_) delete tile.Box;
  tiles_.clear();
  while (QLayoutItem* item = stripLayout_->takeAt(0)) delete item;
  tiles_.reserve(pictures_.size());
  for (std::size_t i = 0; i < pictures_.size(); ++i) {
    TTile tile;
    auto* box = new QFrame(this);
    box->setObjectName(QStringLiteral("GroupPictureTile"));
    box->setFrameShape(QFrame::StyledPanel);
    box->setLineWidth(2);
    box->setMinimumWidth(kTileMinWidth);
    box->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(3, 3, 3, 3);
    column->setSpacing(2);
    tile.View = new TImageView(box);
    tile.View->setFocusPolicy(Qt::NoFocus);
    tile.Caption = new QLabel(pictures_[i].Caption, box);
    tile.Caption->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    tile.Caption->setWordWrap(true);
    tile.Caption->setTextInteractionFlags(Qt::NoTextInteraction);
    // The caption keeps its lines in a low panel; the picture takes what is left.
    tile.Caption->setMinimumHeight(2 * tile.Caption->fontMetrics().lineSpacing() + 2);
    tile.Caption->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    tile.View->setMinimumSize(40, 30);
    column->addWidget(tile.View, 1);
    column->addWidget(tile.Caption);
    tile.Box = box;
    // The tile's position is captured by value, so a click reports the index into pictures_ that
    // the tile was built for.
    const int index = static_cast<int>(i);
    connect(tile.View, &TImageView::Clicked, this, [this, index] { emit PictureClicked(index); });
    // Stretch 1 on every tile splits the width equally, down to kTileMinWidth each.
    stripLayout_->addWidget(box, 1);
    tiles_.push_back(tile);
  }
  if (!pictures_.empty()) stripLayout_->addStretch(0);
}

// A current_ of -1 or past the last tile highlights no tile.
void TGroupPictures::FrameCurrent() {
  for (std::size_t i = 0; i < tiles_.size(); ++i) {
    const bool current = static_cast<int>(i) == current_;
    // The current tile in the selection colour, as its row is in the grid.
    tiles_[i].Box->setBackgroundRole(current ? QPalette::Highlight : QPalette::Window);
    tiles_[i].Caption->setForegroundRole(current ? QPalette::HighlightedText : QPalette::WindowText);
    QFont font = tiles_[i].Caption->font();
    font.setBold(current);
    tiles_[i].Caption->setFont(font);
  }
}

void TGroupPictures::RequestDecodes() {
  // Read once, so every job of this group carries the same generation.
  const std::uint64_t generation = generation_->load();
  // Each job holds its own copy of the pointer to the counter it compares against.
  auto shared = generation_;
  for (std::size_t i = 0; i < pictures_.size(); ++i) {
    const int index = static_cast<int>(i);
    const std::u16string path = pictures_[i].Path;
    pool_.start([this, shared, generation, index, path] {
      // A stale job skips the decode entirely.
      if (shared->load() != generation) return;
      const TPreviewPicture result = TImageLoader::DecodeImage(path, kDecodeFit);
      // The group may have changed during the decode; a stale result is not posted.
      if (shared->load() != generation) return;
      // Runs on the window's thread; the destructor waits for the pool, so `this` is alive.
      QMetaObject::invokeMethod(
          this,
          [this, generation, index, image = result.Image, size = result.OriginalSize] {
            TileDecoded(generation, index, image, size);
          },
          Qt::QueuedConnection);
    });
  }
}

void TGroupPictures::TileDecoded(std::uint64_t generation, int index, const QImage& image,
                                 QSize original) {
  // A new group can be shown between posting and delivery, so the generation is checked once more
  // here, on the widget's thread.
  if (generation != generation_->load() || index < 0 || index >= Count()) return;
  TTile& tile = tiles_[index];
  // A failed decode leaves the tile empty and adds a line to its caption.
  if (image.isNull()) {
    tile.View->Clear();
    tile.Caption->setText(pictures_[index].Caption + QStringLiteral("\n") +
                          tr("(this picture cannot be shown here)"));
  } else {
    tile.View->SetImage(image, original);
  }
  // AllDecoded follows the last tile to finish; an empty group has no decodes, so it never emits
  // it.
  tile.Done = true;
  if (std::all_of(tiles_.begin(), tiles_.end(), [](const TTile& t) { return t.Done; }))
    emit AllDecoded();
}

QImage TGroupPictures::TileImage(int index) const {
  // Null until the tile's decode has been delivered.
  if (index < 0 || index >= Count() || !tiles_[index].Done) return {};
  return tiles_[index].View->Image();
}

QString TGroupPictures::TileCaption(int index) const {
  return index >= 0 && index < Count() ? tiles_[index].Caption->text() : QString();
}
