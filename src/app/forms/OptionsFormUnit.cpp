/*
 * A dialog with a "General" tab and a "Columns" tab edits the program's settings in place. The
 * constructor builds the widgets and then FormShow copies the settings into them. OK copies every
 * widget back, saves the settings to their store and accepts; Cancel rejects and leaves the
 * settings as they were. Column visibility lives in bits 1 to 8 of the settings' Columns value,
 * one bit per check box in the order they are listed, and every other bit of that value passes
 * through unchanged.
 */
#include "app/forms/OptionsFormUnit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/forms/FingerprintCacheBox.h"
#include "settings/SettingsUnit.h"
#include "widgets/MsgBoxes.h"
#include "widgets/DialogButtons.h"

// Sets bit k when visible[k-1] is true and clears it otherwise, for k from 1 to 8, so bit 0 and
// the bits above 8 keep their values. Example: columns 0x201 (bits 0 and 9) with only visible[0]
// true gives 0x203, because bit 1 is added and bits 2 to 8 stay clear.
std::int32_t ColumnsWithVisibleBits(std::int32_t columns, const std::array<bool, 8>& visible) {
  // Works on an unsigned copy so that shifting and clearing with ~bit act on plain bits, without
  // the sign.
  auto bits = static_cast<std::uint32_t>(columns);
  for (int k = 1; k <= 8; ++k) {
    const std::uint32_t bit = 1u << k;
    bits = visible[k - 1] ? (bits | bit) : (bits & ~bit);
  }
  return static_cast<std::int32_t>(bits);
}

namespace {

// Makes a check box that the parent widget owns, gives it the object name and caption, and appends
// it to the layout.
QCheckBox* Box(const char* objectName, const char* caption, QWidget* parent, QVBoxLayout* layout) {
  auto* box = new QCheckBox(QString::fromLatin1(caption), parent);
  box->setObjectName(QString::fromLatin1(objectName));
  layout->addWidget(box);
  return box;
}

}  // namespace

TOptionsForm::TOptionsForm(TSettings& settings, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      settings_(settings) {
  setObjectName(QStringLiteral("OptionsForm"));
  setWindowTitle(QStringLiteral("Options"));

  PageControl = new QTabWidget(this);
  PageControl->setObjectName(QStringLiteral("PageControl"));

  auto* general = new QWidget(PageControl);
  auto* programBox = new QGroupBox(QStringLiteral("Program"), general);
  auto* program = new QVBoxLayout(programBox);
  PriorityComboBox = new QComboBox(programBox);
  PriorityComboBox->setObjectName(QStringLiteral("PriorityComboBox"));
  // The item's index is the stored Priority value, 0 to 5, in this order.
  PriorityComboBox->addItems({QStringLiteral("Idle"), QStringLiteral("Lowest"), QStringLiteral("Lower"),
                              QStringLiteral("Normal"), QStringLiteral("Higher"), QStringLiteral("Highest")});
  auto* priorityRow = new QHBoxLayout;
  priorityRow->addWidget(new QLabel(QStringLiteral("Process priority: "), programBox));
  priorityRow->addWidget(PriorityComboBox);
  priorityRow->addStretch(1);
  program->addLayout(priorityRow);
  MinimizeToTray = Box("MinimizeToTray", "Minimize to system tray", programBox, program);
  LoadLastProject = Box("LoadLastProject", "Load last project on program startup", programBox, program);
  ProtectSysFiles = Box("ProtectSysFiles", "Protect system files and folders (recommended)", programBox, program);
  SkipZeroFiles = Box("SkipZeroFiles", "Skip zero bytes files", programBox, program);
  EnableLog = Box("EnableLog", "Enable logging", programBox, program);
  ShowUserCheckedColor = Box("ShowUserCheckedColor", "Show user checked files in different color", programBox, program);
  ShowUserCheckedBold = Box("ShowUserCheckedBold", "Show user checked files in bold font", programBox, program);
  RemoveSingleFileGroups = Box("RemoveSingleFileGroups",
                               "Remove from list groups containing single file after delete/move", programBox, program);
  DelWholeGroupWarning = Box("DelWholeGroupWarning",
                             "Show warning if all files in a group are marked for deleting", programBox, program);
  PreviewOfficeFiles = Box("PreviewOfficeFiles", "Enable preview of Microsoft Office files (up to Office 2007)",
                           programBox, program);
  auto* generalLayout = new QVBoxLayout(general);
  generalLayout->addWidget(programBox);
  CacheBox = new TFingerprintCacheBox(general);
  generalLayout->addWidget(CacheBox);
  generalLayout->addStretch(1);
  PageControl->addTab(general, QStringLiteral("General"));

  auto* columns = new QWidget(PageControl);
  auto* visibleBox = new QGroupBox(QStringLiteral("Visible Columns"), columns);
  auto* visible = new QVBoxLayout(visibleBox);
  // The position in this list is the column bit minus one: "File Name" is bit 1 and "Group" is bit
  // 8.
  ColumnBoxes = {Box("ColFileName", "File Name", visibleBox, visible),
                 Box("ColFolder", "Folder", visibleBox, visible),
                 Box("ColFileSize", "File Size", visibleBox, visible),
                 Box("ColCrDateTime", "File Created Date/Time", visibleBox, visible),
                 Box("ColModDateTime", "File Modified Date/Time", visibleBox, visible),
                 Box("ColAccDateTime", "File Accessed Date/Time", visibleBox, visible),
                 Box("ColSimilarity", "Similarity", visibleBox, visible),
                 Box("ColGroup", "Group", visibleBox, visible)};
  auto* columnsLayout = new QVBoxLayout(columns);
  columnsLayout->addWidget(visibleBox);
  PreserveGroupOrder = Box("PreserveGroupOrder", "Preserve group integrity on sort", columns, columnsLayout);
  columnsLayout->addStretch(1);
  PageControl->addTab(columns, QStringLiteral("Columns"));

  // Fills in OKButton and CancelButton, which the connections below need.
  auto* buttons = NewOkCancelRow(this, OKButton, CancelButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(PageControl);
  layout->addLayout(buttons);
  // The dialog keeps the size that its layout asks for, so the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // The widgets take the current settings before the buttons are connected.
  FormShow();
  connect(OKButton, &QPushButton::clicked, this, &TOptionsForm::OKButtonClick);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

TOptionsForm::~TOptionsForm() = default;

void TOptionsForm::FormShow() {
  const TSettings& s = settings_;
  // A stored value above 5 has no item in the list, so the box falls back to index 2.
  PriorityComboBox->setCurrentIndex(s.Priority <= 5 ? s.Priority : 2);
  MinimizeToTray->setChecked(s.MinimizeToTray);
  LoadLastProject->setChecked(s.LoadLastProject);
  ProtectSysFiles->setChecked(s.ProtectSysFiles);
  SkipZeroFiles->setChecked(s.SkipZeroFiles);
  EnableLog->setChecked(s.EnableLog);
  ShowUserCheckedColor->setChecked(s.ShowUserCheckedColor);
  ShowUserCheckedBold->setChecked(s.ShowUserCheckedBold);
  RemoveSingleFileGroups->setChecked(s.RemoveSingleFileGroups);
  DelWholeGroupWarning->setChecked(s.ShowDelWholeGroupWarning);
  PreviewOfficeFiles->setChecked(s.PreviewOfficeFiles);
  CacheBox->RememberFingerprints->setChecked(s.RememberFingerprints);
  const auto bits = static_cast<std::uint32_t>(s.Columns);
  // Box k-1 is checked when bit k is set; bit 0 is not shown.
  for (int k = 1; k <= 8; ++k) ColumnBoxes[k - 1]->setChecked(bits & (1u << k));
  PreserveGroupOrder->setChecked(s.PreserveGroupOrder);
}

void TOptionsForm::OKButtonClick() {
  TSettings& s = settings_;
  // The current index becomes the priority, so the order of the items above has to stay the same.
  s.Priority = static_cast<std::uint8_t>(PriorityComboBox->currentIndex());
  s.MinimizeToTray = MinimizeToTray->isChecked();
  s.LoadLastProject = LoadLastProject->isChecked();
  s.ProtectSysFiles = ProtectSysFiles->isChecked();
  s.SkipZeroFiles = SkipZeroFiles->isChecked();
  s.EnableLog = EnableLog->isChecked();
  s.ShowUserCheckedColor = ShowUserCheckedColor->isChecked();
  s.ShowUserCheckedBold = ShowUserCheckedBold->isChecked();
  s.RemoveSingleFileGroups = RemoveSingleFileGroups->isChecked();
  s.ShowDelWholeGroupWarning = DelWholeGroupWarning->isChecked();
  s.PreviewOfficeFiles = PreviewOfficeFiles->isChecked();
  s.RememberFingerprints = CacheBox->RememberFingerprints->isChecked();
  std::array<bool, 8> visible{};
  for (int k = 0; k < 8; ++k) visible[k] = ColumnBoxes[k]->isChecked();
  // The new column bits are merged into the old value, so bits that no box shows survive.
  s.Columns = ColumnsWithVisibleBits(s.Columns, visible);
  s.PreserveGroupOrder = PreserveGroupOrder->isChecked();
  // If saving fails, the changes made above stay in memory; the message tells the user they will
  // last only until the program ends.
  const TStoreResult saved = s.Save();
  if (!saved.ok())
    ErrorBox(QStringLiteral("The options could not be saved: %1\r\n"
                            "They apply until the program ends; check that the settings folder "
                            "is writable to keep them.")
                 .arg(QString::fromStdU16String(saved.Message)),
             this);
  // The dialog is accepted whether or not the save succeeded, because the new settings already
  // apply.
  accept();
}
