/*
 * Builds the scan panel's controls in one grid and ties each to a field of the settings, so a
 * change in a control reaches the settings at once. The constructor loads the stored values before
 * most handlers are connected. It then runs CompareMethodChange once with the panel's signals
 * blocked, which decides which controls the method allows. CompareMethodChange, EnableOptions and
 * UpdateCopyXOption share the rules of which option fits which method. ShowProjectSettings writes
 * a project's options into both the settings and the controls; when the method index changes, the
 * box's signal runs CompareMethodChange again.
 */
#include "app/forms/ScanPanel.h"

#include "app/forms/MainIcons.h"
#include "app/forms/PanelCaption.h"
#include "engine/DFinder.h"
#include "engine/SimilarImagePass.h"
#include "project/Project.h"
#include "settings/SettingsUnit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Items are added in this order, so an index of the method box is the FindMode value that the fm
// constants are compared against.
const char* const kMethods[] = {"Same File Size and Name", "100% Equal - Binary Comparison",
                                "Similar Binary Content (slow)", "Similar File Names",
                                "Same File Size", "Similar Images"};
// Seven entries, so an AfterScan value 0 .. 6 is the item index; the constructor shows a larger
// stored value as the last item.
const char* const kAfterScan[] = {
    "Display Results", "Save project and display results", "Save project and close application",
    "Save project and Log Out", "Save project and Suspend Computer",
    "Save project and Hibernate Computer", "Save project and Shutdown Computer"};

// The last method's index, 5, is the upper bound for a stored or project FindMode.
constexpr int kLastMethod = static_cast<int>(std::size(kMethods)) - 1;

// Only these three methods read the similarity box; for the others it is greyed.
bool UsesSimilarity(int method) {
  return method == fmSimilarContent || method == fmSimilarNames || method == fmSimilarImages;
}

// The similarity the box starts at for a method; a value the user has not changed follows it.
constexpr double kDefaultSimilarity = 95.0;
// Compared with == against the box's value, which has one decimal, so 90.0 and 95.0 match exactly
// when untouched.
constexpr double kDefaultImageSimilarity = 90.0;

}  // namespace

TScanPanel::TScanPanel(TSettings& settings, QWidget* parent) : QWidget(parent), settings_(settings) {
  setObjectName(QStringLiteral("ScanPanel"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 4, 4);
  outer->addWidget(PanelCaption(QStringLiteral("Scan"), this));
  // Kept in a member so AddOption can append rows after the fixed rows 0 to 3.
  options_ = new QGridLayout;
  QGridLayout* grid = options_;
  grid->setContentsMargins(6, 2, 2, 2);
  grid->setVerticalSpacing(5);
  grid->addWidget(new QLabel(QStringLiteral("Method:")), 0, 0);
  compareMethod_ = new QComboBox;
  compareMethod_->setObjectName(QStringLiteral("CompareMethod"));
  for (const char* m : kMethods) compareMethod_->addItem(QString::fromLatin1(m));
  // The item is disabled rather than removed, so every index still equals its FindMode value.
  if (!SimilarImagesAvailable()) {
    // This build cannot read pictures: the method shows, greyed, with the reason.
    if (auto* item = qobject_cast<QStandardItemModel*>(compareMethod_->model())->item(fmSimilarImages)) {
      item->setEnabled(false);
      item->setToolTip(QStringLiteral("This build of Veltrosa cannot read pictures."));
    }
  }
  grid->addWidget(compareMethod_, 0, 1, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("Similarity:")), 1, 0);
  similarity_ = new QDoubleSpinBox;
  similarity_->setObjectName(QStringLiteral("SimilaritySpinEdit"));
  // 30 to 100 percent in steps of 0.1; setValue clamps a stored Similarity outside this range into
  // it.
  similarity_->setRange(30.0, 100.0);
  similarity_->setSingleStep(0.1);
  similarity_->setDecimals(1);
  similarity_->setValue(95.0);
  grid->addWidget(similarity_, 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("% (or above)")), 1, 2);
  auto* note = new QLabel(QStringLiteral("Note: Lower % causes slower scan"));
  QFont small = note->font();
  small.setPointSizeF(small.pointSizeF() * 0.9);
  note->setFont(small);
  grid->addWidget(note, 2, 1, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("After scan:")), 3, 0);
  afterScan_ = new QComboBox;
  afterScan_->setObjectName(QStringLiteral("AfterScan"));
  for (const char* a : kAfterScan) afterScan_->addItem(QString::fromLatin1(a));
  grid->addWidget(afterScan_, 3, 1, 1, 2);
  // The option rows: one check box each, below the method's rows.
  nextOptionRow_ = 4;
  scanEqualExtOnly_ = AddOption(QStringLiteral("Compare only files with same extensions"), "ScanEqualExtOnly",
                                &TSettings::ScanEqualExtOnly);
  doNotCompareExt_ = AddOption(QStringLiteral("Do not compare file extensions"), "DoNotCompareExt",
                               &TSettings::DoNotCompareExt);
  treatCopyX_ = AddOption(QStringLiteral("Treat Copy (X) as same file name"), "TreatCopyXAsSameName",
                          &TSettings::TreatCopyXAsSameName);
  matchRotated_ = AddOption(QStringLiteral("Match rotated and mirrored copies"), "MatchRotatedImages",
                            &TSettings::MatchRotatedImages);
  matchRotated_->setToolTip(QStringLiteral(
      "\"Similar Images\": a picture also matches another turned by 90, 180 or 270 degrees,\n"
      "or mirrored."));
  treatCopyX_->setToolTip(
      QStringLiteral("\"Same File Size and Name\": copy names count as the original name.\n"
                     "\"report - Copy (2).txt\", \"report (copy).txt\", \"report (another copy).txt\",\n"
                     "\"report (3rd copy).txt\", \"report (1).txt\" and \"Copy of report.txt\"\n"
                     "all match \"report.txt\"."));
  // Column 1 takes the spare width, so the combo and spin boxes grow while the labels keep their
  // size.
  grid->setColumnStretch(1, 1);
  outer->addLayout(grid);
  outer->addStretch(1);
  scanButton_ = new QPushButton(MainImage(TMainImage::Play), QStringLiteral("Start Scan"));
  scanButton_->setObjectName(QStringLiteral("ScanButton"));
  scanButton_->setIconSize(QSize(32, 32));
  scanButton_->setMinimumHeight(48);
  QFont big = scanButton_->font();
  big.setBold(true);
  big.setPointSizeF(big.pointSizeF() * 1.2);
  scanButton_->setFont(big);
  connect(scanButton_, &QPushButton::clicked, this, &TScanPanel::ScanClicked);
  outer->addWidget(scanButton_);

  // The stored options (the extension switch starts off), then their handlers.
  {
    // The method, similarity and after-scan handlers are connected only after this block; the
    // option boxes' handlers already exist and would write back the same values they are loaded
    // with.
    const QSignalBlocker blockExt(scanEqualExtOnly_);
    afterScan_->setCurrentIndex(std::min<int>(settings_.AfterScan, 6));
    scanEqualExtOnly_->setChecked(settings_.ScanEqualExtOnly);
    matchRotated_->setChecked(settings_.MatchRotatedImages);
    similarity_->setValue(settings_.Similarity);
    // The method is set last; a stored FindMode above 5 shows as the last method.
    compareMethod_->setCurrentIndex(std::min<int>(settings_.FindMode, kLastMethod));
  }
  connect(compareMethod_, &QComboBox::currentIndexChanged, this, &TScanPanel::CompareMethodChange);
  connect(similarity_, &QDoubleSpinBox::valueChanged, this,
          [this](double v) { settings_.Similarity = static_cast<float>(v); });
  connect(doNotCompareExt_, &QCheckBox::toggled, this, &TScanPanel::DoNotCompareExtChanged);
  // currentIndex is -1 only for an empty box; max keeps the stored value at 0 or above.
  connect(afterScan_, &QComboBox::currentIndexChanged, this,
          [this](int i) { settings_.AfterScan = static_cast<std::uint8_t>(std::max(i, 0)); });
  // The method's own switches, without telling the window (it asks for Method() itself).
  const QSignalBlocker block(this);
  // The blocker lasts until the constructor returns, so the MethodChanged emitted inside is
  // dropped.
  CompareMethodChange();
}

// The box spans all three columns of the next option row, and each toggle writes its state into
// the settings field the member pointer names, for example &TSettings::MatchRotatedImages.
QCheckBox* TScanPanel::AddOption(const QString& caption, const char* name, bool TSettings::*flag) {
  auto* box = new QCheckBox(caption);
  box->setObjectName(QString::fromLatin1(name));
  options_->addWidget(box, nextOptionRow_++, 0, 1, 3);
  connect(box, &QCheckBox::toggled, this, [this, flag](bool on) { settings_.*flag = on; });
  return box;
}

// With no selection, currentIndex is -1, which is read as method 0.
int TScanPanel::Method() const { return std::max(compareMethod_->currentIndex(), 0); }

// A number outside the list, for example 7, comes out as "method 7".
QString TScanPanel::MethodName(int method) const {
  return method >= 0 && method < compareMethod_->count() ? compareMethod_->itemText(method)
                                                         : QStringLiteral("method %1").arg(method);
}

void TScanPanel::CompareMethodChange() {
  const int method = Method();
  // The previous method decides the swap: going from "Similar Binary Content" at 95.0 to "Similar
  // Images" turns the box to 90.0, while a user's 97.5 stays.
  const int before = settings_.FindMode;
  settings_.FindMode = static_cast<std::uint8_t>(method);
  // Pictures are compared at 90 % unless the user chose a value; back again likewise.
  if (method == fmSimilarImages && before != fmSimilarImages && similarity_->value() == kDefaultSimilarity)
    similarity_->setValue(kDefaultImageSimilarity);
  else if (before == fmSimilarImages && method != fmSimilarImages && similarity_->value() == kDefaultImageSimilarity)
    similarity_->setValue(kDefaultSimilarity);
  similarity_->setEnabled(UsesSimilarity(method));
  matchRotated_->setEnabled(method == fmSimilarImages);
  doNotCompareExt_->setEnabled(method == fmSimilarNames);
  // Leaving "Similar File Names" unchecks the switch; AddOption's handler writes false into
  // DoNotCompareExt and, unless the panel's signals are blocked, DoNotCompareExtChanged(false) is
  // emitted.
  if (!doNotCompareExt_->isEnabled()) doNotCompareExt_->setChecked(false);
  UpdateCopyXOption();
  // Emitted after the settings and controls are updated, so a receiver already finds the new
  // FindMode.
  emit MethodChanged(method);
}

// The box is checked only for "Same File Size and Name" with the stored flag set; its signals are
// blocked, so unchecking it for another method leaves TreatCopyXAsSameName as it was and returning
// to that method restores the tick.
void TScanPanel::UpdateCopyXOption() {
  const bool enabled = Method() == fmSameSizeAndName;
  treatCopyX_->setEnabled(enabled);
  QSignalBlocker block(treatCopyX_);
  treatCopyX_->setChecked(enabled && settings_.TreatCopyXAsSameName);
}

void TScanPanel::SetScanning(bool scanning) {
  scanButton_->setIcon(MainImage(scanning ? TMainImage::Stop : TMainImage::Play));
  scanButton_->setText(scanning ? QStringLiteral("Stop Scan") : QStringLiteral("Start Scan"));
}

// Every descendant widget except the button follows enable first; the method rules below then turn
// the method-dependent controls back off.
void TScanPanel::EnableOptions(bool enable) {
  for (QWidget* w : findChildren<QWidget*>())
    if (w != scanButton_) w->setEnabled(enable);
  // currentIndex is used as is; -1 matches no method here, so the similarity box stays off.
  const int method = compareMethod_->currentIndex();
  similarity_->setEnabled(enable && UsesSimilarity(method));
  scanButton_->setEnabled(true);
  doNotCompareExt_->setEnabled(method == fmSimilarNames);
  if (!doNotCompareExt_->isEnabled()) doNotCompareExt_->setChecked(false);
  matchRotated_->setEnabled(enable && method == fmSimilarImages);
  UpdateCopyXOption();
  treatCopyX_->setEnabled(enable);
}

// FindMode is clamped to 0 .. 5, so a project's 9 becomes 5; it is stored before the box changes,
// so the CompareMethodChange this triggers finds no change of method and does not swap the
// similarity that is set next.
void TScanPanel::ShowProjectSettings(const TProjectSettings& project) {
  settings_.FindMode = static_cast<std::uint8_t>(std::clamp(project.FindMode, 0, kLastMethod));
  settings_.Similarity = project.Similarity;
  compareMethod_->setCurrentIndex(settings_.FindMode);
  similarity_->setValue(project.Similarity);
  doNotCompareExt_->setChecked(project.DoNotCompareExt);
  scanEqualExtOnly_->setChecked(project.ScanEqualExtOnly);
  settings_.DoNotCompareExt = project.DoNotCompareExt;
  settings_.ScanEqualExtOnly = project.ScanEqualExtOnly;
}
