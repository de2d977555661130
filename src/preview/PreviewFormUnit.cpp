/*
 * Shows one result record at a time in a TFileViewer and steps through the navigator's rows.
 * Execute sizes the dialog and runs it modally. showEvent queues ShowCurrentFile so it runs at the
 * final size. The buttons and keys go through PreviousBtnClick, which moves the grid selection and
 * loads the new row. An application-wide event filter sends plain key presses to HandleKey before
 * the focused viewer sees them, and done clears the viewer on every close.
 */
#include "preview/PreviewFormUnit.h"

#include "engine/DImage.h"
#include "preview/FileViewer.h"
#include "preview/PreviewFile.h"
#include "preview/PreviewNavigator.h"
#include "widgets/ModalSeam.h"
#include "widgets/MsgBoxes.h"
#include "widgets/QtText.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include <cmath>

// navigator_ may be null; each use below checks it first.
TPreviewForm::TPreviewForm(TPreviewNavigator* navigator, bool officeFiles, QWidget* parent)
    : QDialog(parent), navigator_(navigator) {
  setObjectName(QStringLiteral("PreviewForm"));
  setMinimumSize(500, 200);
  setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint);
  setSizeGripEnabled(true);

  viewer_ = new TFileViewer(TFileViewer::TRole::Window, this);
  viewer_->SetOfficeEnabled(officeFiles);

  LabelPanel = new QWidget(this);
  LabelPanel->setFixedHeight(46);
  LeftPanel = new QWidget(LabelPanel);
  RightPanel = new QWidget(LabelPanel);
  ZoomFactor = new QLabel(LeftPanel);
  PreviousBtn = new QPushButton(tr("Previous"), LeftPanel);
  NextBtn = new QPushButton(tr("Next"), RightPanel);
  DuplicateChk = new QCheckBox(tr("Mark as duplicate"), RightPanel);
  // None of the controls takes focus, so keys stay with the viewer and the event filter.
  for (QWidget* w : {static_cast<QWidget*>(PreviousBtn), static_cast<QWidget*>(NextBtn),
                     static_cast<QWidget*>(DuplicateChk)})
    w->setFocusPolicy(Qt::NoFocus);
  // Without auto-default, Enter presses no button; HandleKey uses it to toggle the duplicate mark
  // instead.
  PreviousBtn->setAutoDefault(false);
  NextBtn->setAutoDefault(false);

  // The two halves are always equally wide, so the buttons meet in the middle.
  auto* left = new QHBoxLayout(LeftPanel);
  left->setContentsMargins(10, 6, 4, 8);
  left->addWidget(ZoomFactor);
  left->addStretch(1);
  left->addWidget(PreviousBtn);
  auto* right = new QHBoxLayout(RightPanel);
  right->setContentsMargins(4, 6, 10, 8);
  right->addWidget(NextBtn);
  right->addStretch(1);
  right->addWidget(DuplicateChk);
  auto* halves = new QHBoxLayout(LabelPanel);
  halves->setContentsMargins(0, 0, 0, 0);
  halves->setSpacing(0);
  halves->addWidget(LeftPanel, 1);
  halves->addWidget(RightPanel, 1);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(viewer_, 1);
  layout->addWidget(LabelPanel);

  // Both buttons share one handler, and the sender gives the direction.
  connect(PreviousBtn, &QPushButton::clicked, this, [this] { PreviousBtnClick(PreviousBtn); });
  connect(NextBtn, &QPushButton::clicked, this, [this] { PreviousBtnClick(NextBtn); });
  connect(DuplicateChk, &QCheckBox::clicked, this, [this] { DuplicateChkClick(); });
  connect(viewer_, &TFileViewer::ZoomChanged, this, &TPreviewForm::ShowZoom);
  ShowZoom(100.0);
  // Key preview: the window sees the keys before the viewer that has the focus.
  qApp->installEventFilter(this);
}

// The filter is on the application object, so it must be removed here or it would outlive the
// dialog.
TPreviewForm::~TPreviewForm() { qApp->removeEventFilter(this); }

int TPreviewForm::Execute() {
  // Restored, the window sits centred on its owner; it opens maximised.
  if (QWidget* owner = parentWidget()) {
    // With an owner of 1600x1200, the restored size is 1200x900, centred on the owner.
    resize(owner->size() * 3 / 4);
    move(owner->geometry().center() - rect().center());
  }
  setWindowState(windowState() | Qt::WindowMaximized);
  return ExecModal(*this, objectName());
}

void TPreviewForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Load after the window has its final (maximised) size, like a posted message.
  if (showPosted_) return;
  // At most one load is pending; several show events before the queue runs give one call.
  showPosted_ = true;
  QMetaObject::invokeMethod(this, [this] {
    showPosted_ = false;
    // The window may have closed before the queued call ran.
    if (isVisible()) ShowCurrentFile();
  }, Qt::QueuedConnection);
}

void TPreviewForm::done(int result) {
  // Nothing stays open while the user works on the result.
  viewer_->Clear();
  QDialog::done(result);
}

void TPreviewForm::ShowZoom(double percent) {
  // Truncated, not rounded: 99.9 shows as 99%.
  ZoomFactor->setText(tr("Zoom Factor: %1%").arg(static_cast<int>(std::trunc(percent))));
}

void TPreviewForm::UpdateButtons() {
  // With 5 rows, Next is enabled for rows 0 to 3 only; a row of -1 disables both buttons.
  const int rows = navigator_ ? navigator_->RowCount() : 0;
  PreviousBtn->setEnabled(CurrentRow > 0);
  NextBtn->setEnabled(CurrentRow >= 0 && CurrentRow < rows - 1);
}

void TPreviewForm::ShowCurrentFile() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // CurrentRow is taken from the grid selection, so the navigator's selection decides the row
  // shown.
  if (navigator_) CurrentRow = navigator_->SelectedRow();
  UpdateButtons();
  const std::u16string path = CurrentRecord ? CurrentRecord->GetFullName() : std::u16string();
  const std::int64_t size = PreviewFileSize(path);
  // A null record gives an empty path, and so -1, as does a missing file. The cursor is restored
  // before the error box, and the dialog closes.
  if (size < 0) {
    QApplication::restoreOverrideCursor();
    ErrorBox(tr("File not found!"), this);
    reject();
    return;
  }
  viewer_->ShowMessage(QString(), false);
  setWindowTitle(QStringLiteral("%1 - %2 bytes").arg(Q(path)).arg(size));
  {
    // The blocker makes sure that setting the box from the record fires no signal, so the check
    // state is left as it is.
    const QSignalBlocker block(DuplicateChk);
    // Any state other than csUnchecked shows as ticked.
    DuplicateChk->setChecked(CurrentRecord->CheckState != csUnchecked);
  }
  viewer_->Load(path);
  const TViewerKind kind = viewer_->Kind();
  // The zoom label is shown only for the kinds that zoom.
  ZoomFactor->setVisible(kind == TViewerKind::Image || kind == TViewerKind::Pdf || kind == TViewerKind::Office);
  QApplication::restoreOverrideCursor();
}

void TPreviewForm::ShowPreviewMessage(const QString& text, bool show) { viewer_->ShowMessage(text, show); }

void TPreviewForm::PreviousBtnClick(QObject* sender) {
  if (!navigator_) return;
  const int rows = navigator_->RowCount();
  const int selected = navigator_->SelectedRow();
  if (sender == PreviousBtn) {
    if (CurrentRow <= 0) return;
    --CurrentRow;
    // The new selection is the navigator's selected row, one step along and clamped: a selected
    // row of 0 stays 0 when going back.
    navigator_->SelectRow(std::max(0, selected - 1));
  } else {
    if (CurrentRow >= rows - 1) return;
    ++CurrentRow;
    navigator_->SelectRow(std::min(rows - 1, selected + 1));
  }
  UpdateButtons();
  // The record comes from CurrentRow, while ShowCurrentFile then rereads CurrentRow from the
  // selection.
  CurrentRecord = navigator_->RowRecord(CurrentRow);
  ShowCurrentFile();
}

void TPreviewForm::DuplicateChkClick() {
  if (!CurrentRecord) return;
  // A tick by the user stores csUserChecked. The navigator is told only for a row inside its
  // range.
  CurrentRecord->CheckState = DuplicateChk->isChecked() ? csUserChecked : csUnchecked;
  if (navigator_ && CurrentRow >= 0 && CurrentRow < navigator_->RowCount())
    navigator_->RowCheckStateChanged(CurrentRow);
}

bool TPreviewForm::HandleKey(int key) {
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_C:
      if (!CurrentRecord) return true;
      // The box is set to the opposite of the record's state and then applied as a click would be.
      // The key is consumed even when there is no record.
      DuplicateChk->setChecked(CurrentRecord->CheckState == csUnchecked);
      DuplicateChkClick();
      return true;
    case Qt::Key_Escape:
      reject();
      return true;
    case Qt::Key_PageUp:
    case Qt::Key_Left:
      // Disabled buttons still consume the key, so the arrows never reach the viewer.
      if (PreviousBtn->isEnabled()) PreviousBtnClick(PreviousBtn);
      return true;
    case Qt::Key_PageDown:
    case Qt::Key_Right:
      if (NextBtn->isEnabled()) PreviousBtnClick(NextBtn);
      return true;
    default:
      return false;
  }
}

bool TPreviewForm::eventFilter(QObject* watched, QEvent* event) {
  // The application filter sees every key press, so only those for widgets in this visible window
  // are taken.
  if (event->type() == QEvent::KeyPress && watched->isWidgetType() && isVisible() &&
      static_cast<QWidget*>(watched)->window() == this) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Only plain keys, or keys with Shift or the keypad flag, are handled: Shift+C toggles too,
    // but Ctrl and Alt combinations pass on.
    if ((key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) == 0 && HandleKey(key->key())) return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TPreviewForm::keyPressEvent(QKeyEvent* event) {
  // For key presses sent to the dialog itself; unhandled keys get the default dialog behaviour.
  if (!HandleKey(event->key())) QDialog::keyPressEvent(event);
}
