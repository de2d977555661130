/*
 * Builds the scan summary dialog and places its memo and button by hand, once at construction and
 * again on each resize. The text goes in through SetLines, and each time the dialog is shown it is
 * centred on its parent and focus moves to OK.
 */
#include "widgets/ResultUnit.h"

#include "widgets/FormBounds.h"

#include <QPlainTextEdit>
#include <QPushButton>

namespace {
constexpr int kMargin = 8;
}

TResultForm::TResultForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ResultForm"));
  setWindowTitle(QStringLiteral("Scan Finished"));
  setMinimumSize(400, 100);
  resize(480, 300);
  setSizeGripEnabled(true);
  ResultMemo = new QPlainTextEdit(this);
  ResultMemo->setObjectName(QStringLiteral("ResultMemo"));
  ResultMemo->setReadOnly(true);
  ResultMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  OKButton = new QPushButton(QStringLiteral("OK"), this);
  OKButton->setObjectName(QStringLiteral("OKButton"));
  OKButton->setDefault(true);
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
  PlaceControls();
}

void TResultForm::SetLines(const QString& lines) {
  QString text = lines;
  // CR LF becomes LF, so text with either line end shows the same lines.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  ResultMemo->setPlainText(text);
}

void TResultForm::showEvent(QShowEvent* event) {
  // Centred at each show, against the parent's position at that moment.
  CenterOnOwner(this, parentWidget());
  OKButton->setFocus();
  QDialog::showEvent(event);
}

void TResultForm::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  PlaceControls();
}

void TResultForm::PlaceControls() {
  // The button is at least 88 pixels wide, or wider if its caption needs it.
  const QSize button(std::max(88, OKButton->sizeHint().width()), OKButton->sizeHint().height());
  const int buttonsTop = height() - kMargin - button.height();
  // With a height of 300 and a 30-pixel button, buttonsTop is 262, and the memo runs from y 8 with
  // a height of 246, which leaves 8 pixels above the button.
  ResultMemo->setGeometry(kMargin, kMargin, width() - 2 * kMargin, buttonsTop - 2 * kMargin);
  OKButton->setGeometry((width() - button.width()) / 2, buttonsTop, button.width(), button.height());
}
