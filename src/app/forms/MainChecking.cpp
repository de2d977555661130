// Auto-check and quick check in the main window: the auto-check box's buttons reach the grid,
// and the quick check dialog.
#include "app/forms/ActionPanel.h"
#include "app/forms/DupGridView.h"
#include "app/forms/MainUnit.h"
#include "checking/forms/QuickCheckForm.h"
#include "widgets/ModalSeam.h"

#include <QToolButton>

void TMainForm::SetupCheckingPanel() {
  connect(ActionPanel_, &TActionPanel::AutoCheckClicked, this, [this] { AutoCheckAndRefill(TRefill::Button); });
  connect(ActionPanel_, &TActionPanel::UncheckAllClicked, this, [this] { GridView_->UncheckAll(this); });
  connect(QuickCheckToolButton, &QToolButton::clicked, this, [this] { QuickCheckClick(); });
}

void TMainForm::QuickCheckClick() {
  TQuickCheckForm form(settings_, *GridView_->QuickCheckHost(), this);
  ExecModal(form);
}
