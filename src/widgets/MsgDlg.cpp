/*
 * Implements a configurable message dialog with an optional countdown that closes it, a progress
 * gauge, a modeless mode and a "don't show again" check box. The check box is remembered as a flag
 * plus a result in a registry-style store or an INI file. TMessageDlg holds the settings; each
 * Execute builds a fresh TMessageForm that reads them back from its owner. Execute first returns a
 * remembered answer without showing anything. Otherwise a modeless form is shown at once, or a
 * modal one is run through the answerer or exec(), and the answer is then stored.
 */
#include "widgets/MsgDlg.h"

#include "platform/Registry.h"
#include "widgets/HelpTopics.h"
#include "widgets/ModalSeam.h"
#include "widgets/MsgBoxes.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <cerrno>
#include <stdexcept>

namespace {

// Left-to-right order of the buttons, and the index into buttons_ and into the caption and result
// tables below; all three have to keep the same order.
constexpr TMsgDlgBtn kButtonOrder[] = {mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry,
                                       mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp, mbClose};

// A flag that is not in the table gives index 0, the slot of mbYes.
int ButtonIndex(TMsgDlgBtn button) {
  for (int i = 0; i < 12; ++i)
    if (kButtonOrder[i] == button) return i;
  return 0;
}

// The & marks Alt+D as the check box's shortcut.
const QString kDefaultCheckBoxCaption = QStringLiteral("&Don't show this message again.");
// Stored next to the item's flag in the same section; SetIniItem refuses this name so the two
// values never coincide.
const QString kValueName = QStringLiteral("MsgDlgValue");

// A modal answer given as a QMessageBox button, as the other boxes of the program take them.
int FromAnswer(int result) {
  // Values not listed, such as 0, pass through unchanged.
  switch (result) {
    case QMessageBox::Ok: return mrOk;
    case QMessageBox::Cancel: return mrCancel;
    case QMessageBox::Yes: return mrYes;
    case QMessageBox::No: return mrNo;
    case QMessageBox::Abort: return mrAbort;
    case QMessageBox::Retry: return mrRetry;
    case QMessageBox::Ignore: return mrIgnore;
    case QMessageBox::YesToAll: return mrYesToAll;
    case QMessageBox::NoToAll: return mrNoToAll;
    case QMessageBox::Close: return mrClose;
    default: return result;
  }
}

// mtCustom uses the caller's icon, which may be null; the form then hides the icon label.
QIcon KindIcon(TMsgDlgType type, const QIcon& custom) {
  const QStyle* style = QApplication::style();
  switch (type) {
    case mtWarning: return style->standardIcon(QStyle::SP_MessageBoxWarning);
    case mtError: return style->standardIcon(QStyle::SP_MessageBoxCritical);
    case mtInformation: return style->standardIcon(QStyle::SP_MessageBoxInformation);
    case mtConfirmation: return style->standardIcon(QStyle::SP_MessageBoxQuestion);
    case mtCustom: return custom;
  }
  return {};
}

}  // namespace

int TimeOutModalResult(TTimeOutResult result) {
  // Indexed by the TTimeOutResult value, so this table must follow that enum's order, starting
  // with mrNone.
  static constexpr int kResults[] = {mrNone, mrOk, mrCancel, mrAbort, mrRetry, mrIgnore,
                                     mrYes, mrNo, mrAll, mrNoToAll, mrYesToAll};
  return kResults[result];
}

// mtCustom has no caption here; the form uses CustomCaption or the application's display name
// instead.
QString MsgDlgCaption(TMsgDlgType type) {
  switch (type) {
    case mtWarning: return QStringLiteral("Warning");
    case mtError: return QStringLiteral("Error");
    case mtInformation: return QStringLiteral("Information");
    case mtConfirmation: return QStringLiteral("Confirm");
    case mtCustom: break;
  }
  return QString();
}

QString MsgDlgButtonCaption(TMsgDlgBtn button) {
  static const QString kCaptions[] = {
      QStringLiteral("&Yes"), QStringLiteral("&No"), QStringLiteral("OK"),
      QStringLiteral("Cancel"), QStringLiteral("&Abort"), QStringLiteral("&Retry"),
      QStringLiteral("&Ignore"), QStringLiteral("&All"), QStringLiteral("N&o to All"),
      QStringLiteral("Yes to &All"), QStringLiteral("Help"), QStringLiteral("Close")};
  return kCaptions[ButtonIndex(button)];
}

int MsgDlgButtonResult(TMsgDlgBtn button) {
  // mbHelp maps to mrNone because Help never closes the form; ButtonClicked opens the help topic
  // instead.
  static constexpr int kResults[] = {mrYes, mrNo, mrOk, mrCancel, mrAbort, mrRetry,
                                     mrIgnore, mrAll, mrNoToAll, mrYesToAll, mrNone, mrClose};
  return kResults[ButtonIndex(button)];
}

// ---------------------------------------------------------------------------------------

TMessageForm::TMessageForm(TMessageDlg& owner, QWidget* parent)
    : QDialog(parent), owner_(owner) {
  setObjectName(QStringLiteral("MessageForm"));
  const QString caption = owner.DlgType == mtCustom
                              ? (owner.CustomCaption.isEmpty() ? QGuiApplication::applicationDisplayName()
                                                               : owner.CustomCaption)
                              : MsgDlgCaption(owner.DlgType);
  setWindowTitle(caption);
  if (owner.Color.isValid()) {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, owner.Color);
    setPalette(palette);
    setAutoFillBackground(true);
  }

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 12);
  layout->setSpacing(12);
  // With SetFixedSize the dialog takes its layout's size hint, cannot be resized by the user, and
  // refits when SetMessage changes the text.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  auto* top = new QHBoxLayout;
  top->setSpacing(14);
  IconLabel = new QLabel(this);
  IconLabel->setObjectName(QStringLiteral("Image"));
  const QIcon icon = KindIcon(owner.DlgType, owner.CustomIcon);
  if (!icon.isNull()) IconLabel->setPixmap(icon.pixmap(32, 32));
  IconLabel->setVisible(!icon.isNull());
  top->addWidget(IconLabel, 0, Qt::AlignTop);
  MessageLabel = new QLabel(this);
  MessageLabel->setObjectName(QStringLiteral("Message"));
  MessageLabel->setTextFormat(Qt::PlainText);
  MessageLabel->setWordWrap(true);
  MessageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Wrapped at half the screen's width at most.
  const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
  // Example: a 1920-wide work area wraps text at 960 px. Without any screen the limit is 600.
  const int maxWidth = screen ? screen->availableGeometry().width() / 2 : 600;
  MessageLabel->setMaximumWidth(maxWidth);
  top->addWidget(MessageLabel, 1);
  layout->addLayout(top);

  // The countdown and the check box line up with the message text.
  const int textIndent = icon.isNull() ? 0 : 32 + top->spacing();
  CountdownLabel = new QLabel(this);
  CountdownLabel->setObjectName(QStringLiteral("Countdown"));
  CountdownLabel->setVisible(false);
  CountdownLabel->setIndent(textIndent);
  layout->addWidget(CountdownLabel);

  // A modeless form has no check box, since its answer is never stored.
  const bool checkBox = owner.CheckBox && !owner.Modeless;
  if (checkBox) {
    DontShowAgain = new QCheckBox(owner.CheckBoxCaption(), this);
    DontShowAgain->setObjectName(QStringLiteral("DontShowAgain"));
    auto* row = new QHBoxLayout;
    row->addSpacing(textIndent);
    row->addWidget(DontShowAgain);
    row->addStretch();
    layout->addLayout(row);
  }

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(6);
  buttons->addStretch();
  for (const TMsgDlgBtn button : kButtonOrder) {
    if (!owner.Buttons.testFlag(button)) continue;
    auto* push = new QPushButton(MsgDlgButtonCaption(button), this);
    // Buttons are named by table position, so OK is "Button2" whatever other buttons are shown.
    push->setObjectName(QStringLiteral("Button%1").arg(ButtonIndex(button)));
    // Auto-default is off so moving focus never changes the Enter button; keyPressEvent handles
    // Enter.
    push->setAutoDefault(false);
    push->setMinimumWidth(std::max(75, push->fontMetrics().horizontalAdvance(push->text()) + 24));
    connect(push, &QPushButton::clicked, this, [this, button] { ButtonClicked(button); });
    buttons_[ButtonIndex(button)] = push;
    buttons->addWidget(push);
  }
  buttons->addStretch();
  layout->addLayout(buttons);

  // The first present button wins. Yes|No gives default Yes and cancel No; OK alone is both.
  for (const TMsgDlgBtn candidate : {mbOK, mbYes, mbRetry})
    if (!defaultButton_) defaultButton_ = Button(candidate);
  for (const TMsgDlgBtn candidate : {mbCancel, mbNo, mbOK})
    if (!cancelButton_) cancelButton_ = Button(candidate);
  if (defaultButton_) {
    defaultButton_->setDefault(true);
    defaultButton_->setFocus();
  }

  // The gauge exists only for a positive maximum; SetGaugeValue updates it later and otherwise
  // does nothing.
  if (owner.GaugeMaxValue > 0) {
    Gauge = new QProgressBar(this);
    Gauge->setObjectName(QStringLiteral("Gauge"));
    Gauge->setRange(0, owner.GaugeMaxValue);
    Gauge->setValue(0);
    Gauge->setTextVisible(owner.GaugeShowText);
    QPalette palette = Gauge->palette();
    palette.setColor(QPalette::Highlight, owner.GaugeForeColor);
    // The foreground colour is always set; the background only when it is valid.
    if (owner.GaugeBackColor.isValid()) palette.setColor(QPalette::Base, owner.GaugeBackColor);
    Gauge->setPalette(palette);
    layout->addWidget(Gauge);
  }

  SetMessage(owner.Msg());
  // The countdown ticks once a second from TimeOut. The label is built even when ShowCountdown
  // hides it.
  if (owner.TimeOut > 0) {
    secondsLeft_ = owner.TimeOut;
    CountdownLabel->setVisible(owner.ShowCountdown);
    UpdateCountdown();
    CountdownTimer = new QTimer(this);
    CountdownTimer->setInterval(1000);
    connect(CountdownTimer, &QTimer::timeout, this, &TMessageForm::Tick);
    CountdownTimer->start();
  }
}

// Null for a button the flags did not request.
QPushButton* TMessageForm::Button(TMsgDlgBtn button) const { return buttons_[ButtonIndex(button)]; }

void TMessageForm::SetMessage(const QString& text) {
  QString shown = text;
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  MessageLabel->setText(shown);
  // As wide as the longest line, up to the wrapping width (a wrapping label would otherwise
  // choose a narrow column).
  int widest = 0;
  for (const QString& line : shown.split(QLatin1Char('\n')))
    widest = std::max(widest, MessageLabel->fontMetrics().horizontalAdvance(line));
  // Example: a longest line of 300 px gives a minimum width of 302, capped at the wrap width.
  MessageLabel->setMinimumWidth(std::min(widest + 2, MessageLabel->maximumWidth()));
}

void TMessageForm::UpdateCountdown() {
  CountdownLabel->setText(QStringLiteral("This message closes in %1 sec...").arg(secondsLeft_));
}

void TMessageForm::Tick() {
  // Ignores ticks once the count has reached zero.
  if (secondsLeft_ <= 0) return;
  --secondsLeft_;
  UpdateCountdown();
  if (secondsLeft_ > 0) return;
  if (CountdownTimer) CountdownTimer->stop();
  // At zero the form closes with the result mapped from TimeOutResult; Execute turns mrNone into
  // mrCancel.
  done(TimeOutModalResult(owner_.TimeOutResult));
}

void TMessageForm::ButtonClicked(TMsgDlgBtn button) {
  // Help opens the HelpContext topic and leaves the dialog open.
  if (button == mbHelp) {
    ShowHelpTopic(owner_.HelpContext);
    return;
  }
  done(MsgDlgButtonResult(button));
}

void TMessageForm::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    // Escape gives the cancel button's result (Cancel, No or OK in that order of choice), or
    // mrCancel when none of them is shown.
    done(cancelButton_ ? MsgDlgButtonResult(cancelButton_ == Button(mbCancel) ? mbCancel
                                            : cancelButton_ == Button(mbNo)   ? mbNo
                                                                              : mbOK)
                       : mrCancel);
    return;
  }
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && defaultButton_) {
    // Enter clicks the default button, so it takes the same path as a mouse click.
    defaultButton_->click();
    return;
  }
  QDialog::keyPressEvent(event);
}

// ---------------------------------------------------------------------------------------

TMessageDlg::TMessageDlg(QWidget* owner) : owner_(owner), checkBoxCaption_(kDefaultCheckBoxCaption) {}

TMessageDlg::~TMessageDlg() {
  // deleteLater, not delete, so a form still on screen (such as a modeless one) is freed from the
  // event loop.
  if (form_) form_->deleteLater();
}

void TMessageDlg::SetMsg(const QString& msg) {
  msg_ = msg;
  // Also updates a form already on screen, such as a modeless progress message.
  if (form_) form_->SetMessage(msg);
}

void TMessageDlg::SetCheckBoxCaption(const QString& caption) {
  // An empty caption restores the default one.
  checkBoxCaption_ = caption.isEmpty() ? kDefaultCheckBoxCaption : caption;
}

void TMessageDlg::SetIniItem(const QString& item) {
  // The compare ignores case, so "msgdlgvalue" is refused too, with std::invalid_argument.
  if (item.compare(kValueName, Qt::CaseInsensitive) == 0)
    throw std::invalid_argument(
        "MsgDlgValue is reserved for internal use by this component.\n"
        "Please select another name for the IniItem property.");
  iniItem_ = item;
}

void TMessageDlg::SetGaugeValue(int value) {
  if (form_ && form_->Gauge) form_->Gauge->setValue(value);
}

bool TMessageDlg::StoreConfigured() const {
  // IniFile has to be set even when UseRegistry is on; without it nothing is read or stored.
  return CheckBox && !Modeless && !IniFile.isEmpty() && !IniSection.isEmpty() && !iniItem_.isEmpty();
}

void TMessageDlg::ReadStoredChoice(bool& dontShow, int& result) const {
  // With no stored flag the result is no skip and mrCancel.
  dontShow = false;
  result = mrCancel;
  if (UseRegistry) {
    TRegistryStore& store = TRegistryStore::CurrentUser();
    const std::u16string key = IniSection.toStdU16String();
    TRegValue flag, value;
    // A value of another type or size reads as no stored choice.
    if (!store.ReadValue(key, iniItem_.toStdU16String(), flag) || flag.Type != kRegDword ||
        flag.Data.size() != 4)
      return;
    // The four bytes are read little-endian into a signed 32-bit value.
    const auto dword = [](const TRegValue& v) {
      return static_cast<std::int32_t>(v.Data[0] | (v.Data[1] << 8) | (v.Data[2] << 16) |
                                       (std::uint32_t(v.Data[3]) << 24));
    };
    // With the flag present but no valid MsgDlgValue, the remembered result is 0.
    int stored = 0;
    if (store.ReadValue(key, kValueName.toStdU16String(), value) && value.Type == kRegDword &&
        value.Data.size() == 4)
      stored = dword(value);
    dontShow = dword(flag) != 0;
    result = stored;
  } else {
    QSettings ini(IniFile, QSettings::IniFormat);
    ini.beginGroup(IniSection);
    // INI path: missing keys give false and 0.
    dontShow = ini.value(iniItem_, false).toBool();
    result = ini.value(kValueName, 0).toInt();
  }
}

TResult TMessageDlg::StoreChoice(int result) const {
  // A cancelled dialog stores OnCancelStoredResult; any other answer is stored as given (so a
  // remembered OK is answered with OK, not with the cancel default).
  const int stored = result == mrCancel ? OnCancelStoredResult : result;
  if (UseRegistry) {
    TRegistryStore& store = TRegistryStore::CurrentUser();
    const std::u16string key = IniSection.toStdU16String();
    // The two writes form one batch. A failed first write skips the second, but EndBatch still
    // runs to close the batch, and the write's failure is reported before the commit's.
    store.BeginBatch();
    TResult written =
        store.WriteValue(key, iniItem_.toStdU16String(), MakeDwordValue(dontShowAgainChecked_ ? 1u : 0u));
    if (written)
      written = store.WriteValue(key, kValueName.toStdU16String(), MakeDwordValue(static_cast<std::uint32_t>(stored)));
    TResult committed = store.EndBatch();
    return written ? committed : written;
  }
  QSettings ini(IniFile, QSettings::IniFormat);
  ini.beginGroup(IniSection);
  ini.setValue(iniItem_, dontShowAgainChecked_);
  ini.setValue(kValueName, stored);
  // sync() forces the write so that status() can report a failure now.
  ini.sync();
  if (ini.status() != QSettings::NoError)
    return TResult::Failure(EIO, u"Cannot write " + IniFile.toStdU16String());
  return TResult::Success();
}

int TMessageDlg::Execute(const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext) {
  // Each call overwrites these settings and clears the previous check box state.
  msg_ = msg;
  DlgType = type;
  Buttons = buttons;
  HelpContext = helpContext;
  dontShowAgainChecked_ = false;
  int result = mrCancel;
  // A modeless call clears CheckBox in the object, so later modal calls also run without the check
  // box.
  if (Modeless) CheckBox = false;
  if (CheckBox) {
    // These throws apply whenever CheckBox is set, even if IniFile is empty and nothing would be
    // stored.
    if (IniSection.isEmpty()) throw std::invalid_argument("IniSection property not specified");
    if (iniItem_.isEmpty()) throw std::invalid_argument("IniItem property not specified");
    if (StoreConfigured()) {
      bool dontShow = false;
      int stored = mrCancel;
      ReadStoredChoice(dontShow, stored);
      if (dontShow) {
        dontShowAgainChecked_ = true;
        // A remembered "don't show" returns the stored result at once; no form is built.
        return stored;
      }
    }
  }

  QWidget* parent = owner_ ? owner_.data() : QApplication::activeWindow();
  // A form left from an earlier call is freed before the new one replaces it.
  if (form_) form_->deleteLater();
  form_ = new TMessageForm(*this, parent);
  // The size is settled before the form is shown or handed to an answerer.
  form_->adjustSize();
  if (Modeless) {
    form_->setAttribute(Qt::WA_DeleteOnClose);
    // WA_DeleteOnClose frees the modeless form when it closes, and finished is forwarded as
    // Closed.
    connect(form_, &QDialog::finished, this, &TMessageDlg::Closed);
    form_->show();
    // A modeless call returns mrNone and stores nothing.
    return mrNone;
  }

  if (HasModalAnswerer()) {
    ModalRequest request;
    request.kind = QStringLiteral("message");
    request.title = form_->windowTitle();
    // Taken from the label, so CR LF has already become LF.
    request.text = form_->MessageLabel->text();
    for (const TMsgDlgBtn button : kButtonOrder)
      if (Buttons.testFlag(button)) request.options << MsgDlgButtonCaption(button);
    request.dialog = form_;
    const ModalAnswer answer = AnswerModal(request);
    result = FromAnswer(answer.result);
    // The answerer may tick the check box either through answer.checked or on the form it received
    // in request.dialog.
    dontShowAgainChecked_ = answer.checked || (form_ && form_->DontShowAgain && form_->DontShowAgain->isChecked());
  } else {
    result = form_->exec();
    dontShowAgainChecked_ = form_->DontShowAgain && form_->DontShowAgain->isChecked();
  }
  // mrNone, for example from a timeout set to mrNone, is reported as mrCancel.
  if (result == mrNone) result = mrCancel;
  delete form_;
  if (StoreConfigured()) {
    // A failed store is reported in an error box; the answer is still returned.
    if (const TResult stored = StoreChoice(result); !stored)
      ErrorBox(QStringLiteral("Your answer could not be remembered, so this message will show again:\r\n%1")
                   .arg(QString::fromStdU16String(stored.Message)));
  }
  return result;
}
