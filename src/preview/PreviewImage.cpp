/*
 * Panel that holds a single-file TFileViewer and a TGroupPictures view, with one of them visible,
 * plus an enable box. ShowFile stores the file and the record, and PostLoadPreview queues one
 * LoadPreview however often it is called, which then reads the settings and loads. ShowGroup swaps
 * to the group view, and ShowFile or ClearPreview swaps back.
 */
#include "preview/PreviewImage.h"

#include "settings/SettingsUnit.h"
#include "engine/DImage.h"
#include "preview/FileViewer.h"

#include <QBoxLayout>
#include <QCheckBox>

TPreviewImage::TPreviewImage(const TSettings* settings, QWidget* parent)
    : QWidget(parent), settings_(settings) {
  setCursor(Qt::PointingHandCursor);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  viewer_ = new TFileViewer(TFileViewer::TRole::Panel, this);
  enableCheck_ = new QCheckBox(tr("Enable preview"), this);
  // Preview starts enabled. Unticking clears the panel, and ticking again loads nothing until the
  // next ShowFile.
  enableCheck_->setChecked(true);
  enableCheck_->setFocusPolicy(Qt::ClickFocus);
  enableCheck_->setCursor(Qt::ArrowCursor);
  group_ = new TGroupPictures(this);
  group_->hide();
  layout->addWidget(viewer_, 1);
  layout->addWidget(group_, 1);
  layout->addWidget(enableCheck_);
  connect(enableCheck_, &QCheckBox::toggled, this, [this](bool on) {
    if (!on) ClearPreview();
  });
  connect(viewer_, &TFileViewer::ImageClicked, this, &TPreviewImage::Clicked);
  connect(group_, &TGroupPictures::PictureClicked, this, &TPreviewImage::GroupPictureClicked);
}

TPreviewImage::~TPreviewImage() = default;

bool TPreviewImage::PreviewEnabled() const { return enableCheck_->isChecked(); }

void TPreviewImage::SetPreviewFile(const std::u16string& path) { previewFile_ = path; }

void TPreviewImage::PostLoadPreview(QWidget* grid) {
  // The grid is updated even when a load is already queued, so the last caller's grid gets the
  // focus. QPointer turns null if the grid is destroyed.
  grid_ = grid;
  if (loadPosted_) return;
  loadPosted_ = true;
  QMetaObject::invokeMethod(this, [this] {
    loadPosted_ = false;
    LoadPreview();
  }, Qt::QueuedConnection);
}

void TPreviewImage::ShowFile(const TDImage* record, QWidget* grid) {
  if (!record || !PreviewEnabled()) return;
  // When coming from the group view, the group is emptied and the single viewer brought back
  // before the new file is stored.
  if (ShowsGroup()) {
    group_->Clear();
    group_->hide();
    viewer_->show();
  }
  SetPreviewFile(record->GetFullName());
  record_ = record;
  PostLoadPreview(grid);
}

void TPreviewImage::LoadPreview() {
  // Nothing loads while the preview is disabled or no file is stored.
  if (!PreviewEnabled() || previewFile_.empty()) return;
  // The option is read at every load, so a change in the Options dialog counts at once.
  viewer_->SetOfficeEnabled(settings_ ? settings_->PreviewOfficeFiles : true);
  if (!viewer_->Load(previewFile_)) return;  // gone: keep what is shown
  // The text viewers take the focus when they are shown; the arrow keys belong to the grid.
  if (grid_ && grid_->isVisible() && grid_->isEnabled() && grid_->focusPolicy() != Qt::NoFocus)
    grid_->setFocus();
}

void TPreviewImage::ShowGroup(std::vector<TGroupPicture> pictures, int current,
                              const TDImage* record) {
  if (!PreviewEnabled()) return;
  if (!ShowsGroup()) {
    viewer_->Clear();  // closes the single file the panel held
    viewer_->hide();
    group_->show();
  }
  // A null record leaves no stored file, so a later LoadPreview does nothing.
  previewFile_ = record ? record->GetFullName() : std::u16string();
  record_ = record;
  group_->ShowGroup(std::move(pictures), current);
}

// Whether the group view is hidden decides which mode the panel is in.
bool TPreviewImage::ShowsGroup() const { return !group_->isHidden(); }

void TPreviewImage::ClearPreview() {
  previewFile_.clear();
  record_ = nullptr;
  viewer_->Clear();
  group_->Clear();
  group_->hide();
  viewer_->show();
}

void TPreviewImage::ReleaseFile() { viewer_->ReleaseFile(); }

void TPreviewImage::ShowPreviewMessage(const QString& text, bool show) { viewer_->ShowMessage(text, show); }
