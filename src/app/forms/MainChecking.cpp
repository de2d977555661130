// Auto-check and quick check in the main window: the rule list's refusal in the binary
// method, the exclusion indicator and its dialog, "Uncheck All", and the quick check dialog.
#include "app/forms/DupGridView.h"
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

void TMainForm::SetupCheckingPanel() {
  LastAutoCheckType = AutoCheckCombo->currentIndex();
  connect(AutoCheckCombo, &QComboBox::currentIndexChanged, this, [this] { AutoCheckComboChange(); });

  if (auto* grid = qobject_cast<QGridLayout*>(AutoCheckGroupBox->layout())) {
    ClearButton = new QPushButton(QStringLiteral("Uncheck All"), AutoCheckGroupBox);
    ClearButton->setObjectName(QStringLiteral("ClearButton"));
    grid->addWidget(ClearButton, 1, 4);
  }
  connect(ClearButton, &QPushButton::clicked, this, [this] { GridView_->UncheckAll(this); });

  AutoAdvancedButton->setCheckable(true);
  connect(AutoAdvancedButton, &QPushButton::clicked, this, [this] { AutoAdvancedButtonClick(); });
  UpdateExcludeButton();

  connect(QuickCheckToolButton, &QToolButton::clicked, this, [this] { QuickCheckClick(); });
}

void TMainForm::AutoCheckComboChange() {
  const int rule = AutoCheckCombo->currentIndex();
  if (settings_.FindMode == 1 && (rule == acSmallerSizes || rule == acBiggerSizes)) {
    // Sizes are all equal in a binary-equality result: a size rule would pick at random.
    AutoCheckCombo->setCurrentIndex(LastAutoCheckType >= 0 ? LastAutoCheckType : acOlderDates);
    ErrorBox(QStringLiteral("The selected auto-check action is not applicable in equal files scan mode."), this);
    return;
  }
  LastAutoCheckType = rule;
}

void TMainForm::UpdateExcludeButton() {
  const bool on = AnyExclusionActive(settings_.AutoCheckExclusions());
  AutoAdvancedButton->setChecked(on);
  AutoAdvancedButton->setText(on ? QStringLiteral("Exclude is ON") : QStringLiteral("Exclude is OFF"));
}

void TMainForm::AutoAdvancedButtonClick() {
  {
    TExcludeForm form(settings_, this);
    ExecModal(form);
  }
  UpdateExcludeButton();
}

void TMainForm::QuickCheckClick() {
  TQuickCheckForm form(settings_, *GridView_->QuickCheckHost(), this);
  ExecModal(form);
}
