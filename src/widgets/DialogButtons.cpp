/*
 * Creates the OK and Cancel buttons owned by the dialog and returns them in an unparented row
 * layout that the caller adds.
 */
#include "widgets/DialogButtons.h"

#include <QHBoxLayout>
#include <QPushButton>

QHBoxLayout* NewOkCancelRow(QWidget* dialog, QPushButton*& ok, QPushButton*& cancel) {
  ok = new QPushButton(QStringLiteral("OK"), dialog);
  ok->setObjectName(QStringLiteral("OKButton"));
  ok->setDefault(true);
  cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
  cancel->setObjectName(QStringLiteral("CancelButton"));
  // With autoDefault off, focusing Cancel never makes it the Enter button, so Enter stays on OK.
  cancel->setAutoDefault(false);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(ok);
  row->addWidget(cancel);
  return row;
}
