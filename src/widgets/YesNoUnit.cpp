/*
 * A resizable confirmation dialog: the constructor builds a read-only, unwrapped memo and the Yes
 * and No buttons, and PlaceControls lays them out by hand again after every resize. Ask copies the
 * lines into the memo with CR LF turned into LF, then runs the form through ExecModal, and only an
 * Accepted result counts as Yes. Each time the form is shown it is centred on its owner and the
 * keyboard focus goes to No.
 */
#include "widgets/YesNoUnit.h"

#include "widgets/FormBounds.h"
#include "widgets/ModalSeam.h"

#include <QPlainTextEdit>
#include <QPushButton>

namespace {
constexpr int kMargin = 8;
constexpr int kHalfGap = 6;  // each button stands this far from the centre
}  // namespace

TYesNoForm::TYesNoForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("YesNoForm"));
  setWindowTitle(QStringLiteral("Confirm"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint |
                 Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint);
  setMinimumSize(462, 115);
  resize(560, 320);
  setSizeGripEnabled(true);
  Memo = new QPlainTextEdit(this);
  Memo->setObjectName(QStringLiteral("Memo"));
  Memo->setReadOnly(true);
  Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  YesButton = new QPushButton(QStringLiteral("Yes"), this);
  YesButton->setObjectName(QStringLiteral("YesButton"));
  NoButton = new QPushButton(QStringLiteral("No"), this);
  NoButton->setObjectName(QStringLiteral("NoButton"));
  // A question before acting on files: Enter means No.
  NoButton->setDefault(true);
  connect(YesButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(NoButton, &QPushButton::clicked, this, &QDialog::reject);
  PlaceControls();
}

bool TYesNoForm::Ask(const QString& lines, QWidget* owner) {
  TYesNoForm form(owner);
  QString text = lines;
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  form.Memo->setPlainText(text);
  return ExecModal(form, QStringLiteral("YesNoForm")) == QDialog::Accepted;
}

void TYesNoForm::showEvent(QShowEvent* event) {
  CenterOnOwner(this, parentWidget());
  // Focus is set again on every show, so No has the keyboard focus even after it moved elsewhere
  // during an earlier showing.
  NoButton->setFocus();
  QDialog::showEvent(event);
}

void TYesNoForm::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  PlaceControls();
}

void TYesNoForm::PlaceControls() {
  // Both buttons take Yes's size hint, widened to at least 88, so they match. At a width of 560:
  // centre 280, Yes spans 186 to 274 and No spans 286 to 374, 6 pixels either side of the centre.
  const QSize button(std::max(88, YesButton->sizeHint().width()), YesButton->sizeHint().height());
  const int buttonsTop = height() - kMargin - button.height();
  // The memo fills the area from the top margin down to one margin above the button row, so it
  // grows with the form.
  Memo->setGeometry(kMargin, kMargin, width() - 2 * kMargin, buttonsTop - 2 * kMargin);
  const int centre = width() / 2;
  YesButton->setGeometry(centre - kHalfGap - button.width(), buttonsTop, button.width(), button.height());
  NoButton->setGeometry(centre + kHalfGap, buttonsTop, button.width(), button.height());
}
