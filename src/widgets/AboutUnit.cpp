/*
 * Builds the fixed-size "About" dialog from top to bottom: a 128-pixel application icon, a
 * read-only, frameless memo showing the InfoLines text centred, and a default Close button that
 * accepts the dialog. The memo is sized from its font so all of the lines fit with the scroll bars
 * off. showEvent centres the dialog on its owner and moves focus to Close before the base handler
 * runs.
 */
#include "widgets/AboutUnit.h"

#include "widgets/AppIcon.h"
#include "widgets/FormBounds.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

QStringList TAboutForm::InfoLines(const QString& appTitle) {
  return {appTitle,
          QStringLiteral("For Linux"),
          QString(),
          QStringLiteral("Copyright \u00A9 2026 the Veltrosa developers."),
          QStringLiteral("Veltrosa acts only on the files you mark; it comes with no warranty."),
          QString()};
}

TAboutForm::TAboutForm(const QString& appTitle, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("AboutForm"));
  setWindowTitle(QStringLiteral("About"));
  // Only a title bar is requested, so the window shows no close or other title buttons; Close and
  // Esc are the ways out.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 20, 20, 14);
  layout->setSpacing(10);
  // The dialog takes its layout's size hint and cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  Image1 = new QLabel(this);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setFixedSize(128, 128);
  Image1->setPixmap(AppIcon().pixmap(128, 128));
  layout->addWidget(Image1, 0, Qt::AlignHCenter);

  // An empty appTitle falls back to the application's display name.
  const QString title = appTitle.isEmpty() ? QGuiApplication::applicationDisplayName() : appTitle;
  InfoMemo = new QTextEdit(this);
  InfoMemo->setObjectName(QStringLiteral("InfoMemo"));
  InfoMemo->setReadOnly(true);
  InfoMemo->setFrameShape(QFrame::NoFrame);
  InfoMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  InfoMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // With the viewport not filling its background, the dialog's background shows through the memo.
  InfoMemo->viewport()->setAutoFillBackground(false);
  InfoMemo->setPlainText(InfoLines(title).join(QLatin1Char('\n')));
  QTextCursor cursor(InfoMemo->document());
  // Selecting the whole document applies the centred alignment to every block, that is, to each
  // line.
  cursor.select(QTextCursor::Document);
  QTextBlockFormat centred;
  centred.setAlignment(Qt::AlignHCenter);
  cursor.mergeBlockFormat(centred);
  const QFontMetrics metrics(InfoMemo->font());
  int width = 0;
  // Width of the widest line in pixels; the same title gives the same lines as the text just set.
  for (const QString& line : InfoLines(title)) width = std::max(width, metrics.horizontalAdvance(line));
  // Room for six lines, one per InfoLines entry, plus 12 pixels; e.g. a line spacing of 17 gives
  // 114, and a widest line of 300 gives a width of 340. With the scroll bars off, an added line
  // would be cut off unless the 6 changes too.
  InfoMemo->setFixedSize(width + 40, metrics.lineSpacing() * 6 + 12);
  layout->addWidget(InfoMemo, 0, Qt::AlignHCenter);

  CloseButton = new QPushButton(QStringLiteral("Close"), this);
  CloseButton->setObjectName(QStringLiteral("CloseButton"));
  CloseButton->setDefault(true);
  CloseButton->setMinimumWidth(88);
  connect(CloseButton, &QPushButton::clicked, this, &QDialog::accept);
  layout->addWidget(CloseButton, 0, Qt::AlignHCenter);
}

void TAboutForm::showEvent(QShowEvent* event) {
  // Centred each time the dialog is shown, once the layout has fixed its size.
  CenterOnOwner(this, parentWidget());
  CloseButton->setFocus();
  QDialog::showEvent(event);
}
