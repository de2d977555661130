/*
 * Builds the auto-check and action box, fills it from TSettings and then ties each control to a
 * settings field, so every change is written back at once. A list's index is the stored number:
 * the rule combo gives AutoCheckType, the action combo PerformAction. In binary-equality mode the
 * box refuses size rules and puts the earlier choice back, and ScanMethodChanged moves an unfit
 * rule to the dates. Autocheck, Uncheck All and Perform go out as signals, while the exclusions
 * dialog is opened here.
 */
#include "app/forms/ActionPanel.h"

#include "app/forms/MainIcons.h"
#include "checking/AutoCheck.h"
#include "checking/ExcludeUnit.h"
#include "checking/forms/ExcludeForm.h"
#include "engine/DFinder.h"
#include "settings/SettingsUnit.h"
#include "widgets/ModalSeam.h"
#include "widgets/MsgBoxes.h"
#include "widgets/QtText.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <iterator>

namespace {

// An entry's index is the rule number stored in the settings and compared with acOlderDates and
// the like, so the order has to stay in step with those values.
const char* const kRules[] = {"Do not autocheck any files", "Smaller file sizes",
                              "Bigger file sizes", "Older file dates", "Newer file dates",
                              "Shorter file names", "Longer file names", "Shorter paths",
                              "Longer paths", "Lower resolution"};
// Likewise an index here is the stored PerformAction and what ActionName takes.
const char* const kActions[] = {"Move Checked Files to Trash", "Delete Checked Files",
                                "Move Checked Files", "Copy Checked Files",
                                "Create Symbolic Links", "Replace Checked Files with Hard Links",
                                "Replace Checked Files with Reflinks"};

QStringList Items(const char* const* items, int n) {
  QStringList list;
  for (int i = 0; i < n; ++i) list << QString::fromLatin1(items[i]);
  return list;
}

}  // namespace

// Load runs before Connect, so the index and text changes that filling the controls emits reach no
// slot yet: no setting is rewritten and no rule is refused while loading.
TActionPanel::TActionPanel(TSettings& settings, QWidget* parent)
    : QGroupBox(QStringLiteral(" Autocheck && Delete / Move or Copy "), parent), settings_(settings) {
  setObjectName(QStringLiteral("AutoCheckGroupBox"));
  CreateControls();
  LoadFromSettings();
  ConnectControls();
  UpdateExcludeButton();
}

void TActionPanel::CreateControls() {
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(QStringLiteral("Autocheck files with:")), 0, 0, 1, 3);
  autoCheckCombo_ = new QComboBox;
  autoCheckCombo_->setObjectName(QStringLiteral("AutoCheckCombo"));
  autoCheckCombo_->addItems(Items(kRules, static_cast<int>(std::size(kRules))));
  grid->addWidget(autoCheckCombo_, 1, 0);
  dateType_ = new QComboBox;
  dateType_->setObjectName(QStringLiteral("DateType"));
  dateType_->addItems({QStringLiteral("Created"), QStringLiteral("Modified"), QStringLiteral("Accessed")});
  grid->addWidget(dateType_, 1, 1);
  autoCheckButton_ = new QPushButton(MainImage(TMainImage::Auto, 16), QStringLiteral("Autocheck"));
  autoCheckButton_->setObjectName(QStringLiteral("AutoCheckButton"));
  grid->addWidget(autoCheckButton_, 1, 2);
  exclusionsButton_ = new QPushButton(QStringLiteral("Exclusions..."));
  exclusionsButton_->setObjectName(QStringLiteral("AutoAdvancedButton"));
  // Checkable so that its pressed look can show whether an exclusion is active.
  exclusionsButton_->setCheckable(true);
  grid->addWidget(exclusionsButton_, 1, 3);

  grid->addWidget(new QLabel(QStringLiteral("Action:")), 2, 0, 1, 3);
  performAction_ = new QComboBox;
  performAction_->setObjectName(QStringLiteral("PerformActionComboBox"));
  performAction_->addItems(Items(kActions, static_cast<int>(std::size(kActions))));
  grid->addWidget(performAction_, 3, 0, 1, 2);
  performButton_ = new QPushButton(QStringLiteral("Perform"));
  performButton_->setObjectName(QStringLiteral("PerformActionButton"));
  performButton_->setEnabled(false);
  grid->addWidget(performButton_, 3, 2, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("Destination folder to move or copy the checked files:")), 4, 0, 1, 4);
  moveToFolder_ = new QLineEdit;
  moveToFolder_->setObjectName(QStringLiteral("MoveToFolder"));
  grid->addWidget(moveToFolder_, 5, 0, 1, 4);
  QAction* browse = moveToFolder_->addAction(MainImage(TMainImage::Open, 16), QLineEdit::TrailingPosition);
  browse->setObjectName(QStringLiteral("MoveToFolderButton"));
  browse->setToolTip(QStringLiteral("Select target folder"));
  connect(browse, &QAction::triggered, this, &TActionPanel::ChooseTargetFolder);
  keepFolderStructure_ = new QCheckBox(QStringLiteral("Keep folder structure"));
  keepFolderStructure_->setObjectName(QStringLiteral("KeepFolderStructure"));
  grid->addWidget(keepFolderStructure_, 6, 0);
  deleteEmptyFolders_ = new QCheckBox(QStringLiteral("Delete empty folders"));
  deleteEmptyFolders_->setObjectName(QStringLiteral("DeleteEmptyFolders"));
  grid->addWidget(deleteEmptyFolders_, 6, 1, 1, 3);
  // The empty row 7 takes the spare height, keeping the rows at the top, and column 0 takes the
  // spare width.
  grid->setRowStretch(7, 1);
  grid->setColumnStretch(0, 1);
  // Last in the tab order, after the options below it.
  clearButton_ = new QPushButton(QStringLiteral("Uncheck All"), this);
  clearButton_->setObjectName(QStringLiteral("ClearButton"));
  grid->addWidget(clearButton_, 1, 4);
}

void TActionPanel::LoadFromSettings() {
  const TSettings& s = settings_;
  moveToFolder_->setText(Q(s.MoveToFolder));
  deleteEmptyFolders_->setChecked(s.DeleteEmptyFolders);
  keepFolderStructure_->setChecked(s.KeepFolderStructure);
  // Out-of-range stored values are clamped: a date kind of 7 shows Accessed (index 2), and a rule
  // past the list shows Lower resolution.
  dateType_->setCurrentIndex(std::min<int>(s.CompareDateType, 2));
  // An action number past the list gives index -1, which leaves the combo with no selection.
  performAction_->setCurrentIndex(s.PerformAction < std::size(kActions) ? s.PerformAction : -1);
  autoCheckCombo_->setCurrentIndex(std::min<int>(s.AutoCheckType, static_cast<int>(std::size(kRules)) - 1));
  autoCheckCombo_->setToolTip(autoCheckCombo_->currentText());
  // The date kind shows only for the two date rules, judged on the stored value.
  dateType_->setVisible(s.AutoCheckType == acOlderDates || s.AutoCheckType == acNewerDates);
  lastAutoCheckType_ = autoCheckCombo_->currentIndex();
}

void TActionPanel::ConnectControls() {
  // A combo emits -1 when it has no current item, and std::max stores that as 0.
  connect(dateType_, &QComboBox::currentIndexChanged, this,
          [this](int i) { settings_.CompareDateType = static_cast<std::uint8_t>(std::max(i, 0)); });
  // Qt runs a signal's slots in connection order, so this slot stores a refused size rule first
  // and then, when AutoCheckComboChange resets the index, stores the restored rule.
  connect(autoCheckCombo_, &QComboBox::currentIndexChanged, this, [this](int i) {
    settings_.AutoCheckType = static_cast<std::uint8_t>(std::max(i, 0));
    autoCheckCombo_->setToolTip(autoCheckCombo_->currentText());
    dateType_->setVisible(i == acOlderDates || i == acNewerDates);
  });
  // After the settings follow the choice: a refused rule is put back through them.
  connect(autoCheckCombo_, &QComboBox::currentIndexChanged, this, &TActionPanel::AutoCheckComboChange);
  connect(performAction_, &QComboBox::currentIndexChanged, this,
          [this](int i) { settings_.PerformAction = static_cast<std::uint8_t>(std::max(i, 0)); });
  // Every change of the text, typed or set, is saved as it stands, untrimmed.
  connect(moveToFolder_, &QLineEdit::textChanged, this,
          [this](const QString& text) { settings_.MoveToFolder = U16(text); });
  connect(deleteEmptyFolders_, &QCheckBox::toggled, this, [this](bool on) { settings_.DeleteEmptyFolders = on; });
  connect(keepFolderStructure_, &QCheckBox::toggled, this, [this](bool on) { settings_.KeepFolderStructure = on; });

  connect(autoCheckButton_, &QPushButton::clicked, this, &TActionPanel::AutoCheckClicked);
  connect(exclusionsButton_, &QPushButton::clicked, this, &TActionPanel::ExclusionsClick);
  connect(clearButton_, &QPushButton::clicked, this, &TActionPanel::UncheckAllClicked);
  connect(performButton_, &QPushButton::clicked, this, &TActionPanel::PerformClicked);
}

// Sizes are all equal in a binary-equality result: a size rule gives way to the dates.
void TActionPanel::ScanMethodChanged(int method) {
  // Only none, the date rules and the name rules are kept, so path and resolution rules move as
  // well, e.g. Longer paths becomes Older file dates. The setCurrentIndex call reaches the slots
  // above, which store the new rule.
  if (method != fmBinaryEqual) return;
  const int rule = settings_.AutoCheckType;
  if (rule != acNone && rule != acOlderDates && rule != acNewerDates && rule != acShorterNames &&
      rule != acLongerNames)
    autoCheckCombo_->setCurrentIndex(acOlderDates);
}

void TActionPanel::AutoCheckComboChange() {
  const int rule = autoCheckCombo_->currentIndex();
  // Judged on the mode held in the settings, and the last accepted rule is put back, or Older file
  // dates when none is recorded, before the error shows.
  if (settings_.FindMode == fmBinaryEqual && (rule == acSmallerSizes || rule == acBiggerSizes)) {
    // Sizes are all equal in a binary-equality result: a size rule would pick at random.
    autoCheckCombo_->setCurrentIndex(lastAutoCheckType_ >= 0 ? lastAutoCheckType_ : acOlderDates);
    ErrorBox(QStringLiteral("The selected auto-check action is not applicable in equal files scan mode."), window());
    return;
  }
  // Only rules that pass this check are remembered, so a refusal goes back to the last one that
  // passed.
  lastAutoCheckType_ = rule;
}

void TActionPanel::UpdateExcludeButton() {
  // The button's checked look and caption follow whether any exclusion in the settings is active.
  const bool on = AnyExclusionActive(settings_.AutoCheckExclusions());
  exclusionsButton_->setChecked(on);
  exclusionsButton_->setText(on ? QStringLiteral("Exclude is ON") : QStringLiteral("Exclude is OFF"));
}

void TActionPanel::ExclusionsClick() {
  {
    // The dialog is handed the settings and destroyed at the closing brace, before the button is
    // refreshed from whatever it left in them.
    TExcludeForm form(settings_, window());
    ExecModal(form);
  }
  UpdateExcludeButton();
}

// The caption comes from the combo, so it follows kActions, and an index outside the list gives an
// empty string.
QString TActionPanel::ActionName(int action) const { return performAction_->itemText(action); }

QString TActionPanel::TargetFolder() const { return moveToFolder_->text(); }

void TActionPanel::ChooseTargetFolder() {
  // The chooser starts at the typed folder, trimmed, only when that is an existing directory.
  const QString current = moveToFolder_->text().trimmed();
  const QString start = QFileInfo(current).isDir() ? current : QString();
  const QString folder = BrowseForFolder(QStringLiteral("Select target folder"), start, window());
  // An empty answer leaves the text and the setting unchanged.
  if (folder.isEmpty()) return;
  moveToFolder_->setText(folder);
  settings_.MoveToFolder = U16(folder);
}

void TActionPanel::EnablePerform(bool enable) { performButton_->setEnabled(enable); }
