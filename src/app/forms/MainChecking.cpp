// Auto-check and quick check in the main window: the rule list's refusal in the binary
// method, the exclusion indicator and its dialog, "Uncheck All", and the quick check dialog
// acting on the grid.
#include "app/forms/DupGridModel.h"
#include "app/forms/MainUnit.h"
#include "settings/SettingsUnit.h"
#include "checking/AutoCheck.h"
#include "checking/ExcludeUnit.h"
#include "checking/QuickCheckUnit.h"
#include "checking/forms/ExcludeForm.h"
#include "checking/forms/QuickCheckForm.h"
#include "engine/DFinder.h"
#include "engine/DImage.h"
#include "widgets/ModalSeam.h"
#include "widgets/MsgBoxes.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableView>
#include <QToolButton>

namespace {

class TMainQuickCheckHost final : public TQuickCheckHost {
public:
  explicit TMainQuickCheckHost(TMainForm& form) : form_(form) {}

  void QuickCheckAll() override { form_.CheckSelectedMenuClick(false); }

  void QuickCheckAllExceptFirst() override {
    if (CheckAllExceptFirstInGroup(*form_.DFinder) > 0) form_.SetProjectModified(true);
    form_.DupGridModel->RowsChanged();
    form_.UpdateCheckSummary();
  }

  void QuickUncheckAll(QWidget* owner) override { form_.ClearButtonClick(owner); }

  TQuickCheckCount QuickSetState(const TQuickCheckCriteria& criteria, std::uint8_t state) override {
    const TQuickCheckCount count = SetQuickCheckState(*form_.DFinder, criteria, state);
    form_.DupGridModel->RowsChanged();
    form_.UpdateCheckSummary();
    if (count.Changed > 0) form_.SetProjectModified(true);
    return count;
  }

  std::int64_t QuickSelect(const TQuickCheckCriteria& criteria) override {
    QItemSelection selection;
    std::int64_t matched = 0;
    TDupGridModel* model = form_.DupGridModel;
    for (int row = 0; row < model->rowCount(); ++row) {
      if (!MatchesQuickCheck(*model->File(row), criteria)) continue;
      selection.select(model->index(row, 0), model->index(row, DupGridColumnCount - 1));
      ++matched;
    }
    form_.DupGrid->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    return matched;
  }

private:
  TMainForm& form_;
};

}  // namespace

void TMainForm::SetupCheckingPanel() {
  QuickCheckHost = std::make_shared<TMainQuickCheckHost>(*this);
  LastAutoCheckType = AutoCheckCombo->currentIndex();
  connect(AutoCheckCombo, &QComboBox::currentIndexChanged, this, [this] { AutoCheckComboChange(); });

  if (auto* grid = qobject_cast<QGridLayout*>(AutoCheckGroupBox->layout())) {
    ClearButton = new QPushButton(QStringLiteral("Uncheck All"), AutoCheckGroupBox);
    ClearButton->setObjectName(QStringLiteral("ClearButton"));
    grid->addWidget(ClearButton, 1, 4);
  }
  connect(ClearButton, &QPushButton::clicked, this, [this] { ClearButtonClick(this); });

  AutoAdvancedButton->setCheckable(true);
  connect(AutoAdvancedButton, &QPushButton::clicked, this, [this] { AutoAdvancedButtonClick(); });
  UpdateExcludeButton();

  connect(QuickCheckToolButton, &QToolButton::clicked, this, [this] { QuickCheckClick(); });
}

void TMainForm::AutoCheckComboChange() {
  const int rule = AutoCheckCombo->currentIndex();
  if (Settings->FindMode == 1 && (rule == acSmallerSizes || rule == acBiggerSizes)) {
    // Sizes are all equal in a binary-equality result: a size rule would pick at random.
    AutoCheckCombo->setCurrentIndex(LastAutoCheckType >= 0 ? LastAutoCheckType : acOlderDates);
    ErrorBox(QStringLiteral("The selected auto-check action is not applicable in equal files scan mode."), this);
    return;
  }
  LastAutoCheckType = rule;
}

void TMainForm::UpdateExcludeButton() {
  const bool on = AnyExclusionActive(Settings->AutoCheckExclusions());
  AutoAdvancedButton->setChecked(on);
  AutoAdvancedButton->setText(on ? QStringLiteral("Exclude is ON") : QStringLiteral("Exclude is OFF"));
}

void TMainForm::AutoAdvancedButtonClick() {
  {
    TExcludeForm form(*Settings, this);
    ExecModal(form);
  }
  UpdateExcludeButton();
}

void TMainForm::QuickCheckClick() {
  TQuickCheckForm form(*Settings, *QuickCheckHost, this);
  ExecModal(form);
}
