#pragma once
// TMessageDlg: a message dialog with an optional "Don't show this message again." check box
// whose choice (and the answer given with it) can be remembered, an optional timeout with a
// countdown, and an optional gauge.
//
//   TMessageDlg dlg;
//   dlg.CheckBox = true;
//   dlg.IniSection = QString::fromStdU16String(RegistryRoot);
//   dlg.SetIniItem(QStringLiteral("HideProtectSysFilesMsg"));
//   if (dlg.Execute(text, mtWarning, mbOK | mbCancel, 0) == mrCancel) return;
//   Settings->ShowProtectSysFilesMsg = !dlg.DontShowAgainChecked();
//
// With IniFile empty (as above) nothing is stored and the dialog shows every time; with
// IniFile set the choice is stored in the settings store (key IniSection, a Boolean value
// IniItem and the integer value "MsgDlgValue"), or with UseRegistry off in the INI file
// IniFile, and a stored "don't show" returns the stored answer without showing anything.
//
// Modal use runs through the modal seam: an installed answerer gets a request of kind
// "message" (title, text, button captions, the dialog) and answers with a TModalResult (a
// QMessageBox::StandardButton is understood too) and the check box state.
#include <QColor>
#include <QDialog>
#include <QFlags>
#include <QIcon>
#include <QPointer>
#include <QString>

#include "platform/Result.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum TMsgDlgBtn : unsigned {
  mbYes = 1u << 0, mbNo = 1u << 1, mbOK = 1u << 2, mbCancel = 1u << 3, mbAbort = 1u << 4,
  mbRetry = 1u << 5, mbIgnore = 1u << 6, mbAll = 1u << 7, mbNoToAll = 1u << 8,
  mbYesToAll = 1u << 9, mbHelp = 1u << 10, mbClose = 1u << 11
};
Q_DECLARE_FLAGS(TMsgDlgButtons, TMsgDlgBtn)
Q_DECLARE_OPERATORS_FOR_FLAGS(TMsgDlgButtons)

// The modal results, with the numbers that are stored as "MsgDlgValue".
enum TModalResult : int {
  mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6,
  mrNo = 7, mrClose = 8, mrHelp = 9, mrAll = 12, mrNoToAll = 13, mrYesToAll = 14
};

enum TTimeOutResult {
  trNone, trOk, trCancel, trAbort, trRetry, trIgnore, trYes, trNo, trAll, trNoToAll, trYesToAll
};
int TimeOutModalResult(TTimeOutResult result);

// The caption of a kind ("Warning", "Error", "Information", "Confirm") and of a button
// ("&Yes", "&No", "OK", ...), and the result a button gives.
QString MsgDlgCaption(TMsgDlgType type);
QString MsgDlgButtonCaption(TMsgDlgBtn button);
int MsgDlgButtonResult(TMsgDlgBtn button);

class TMessageDlg;

// The dialog window a TMessageDlg builds and shows.
class TMessageForm final : public QDialog {
  Q_OBJECT

public:
  TMessageForm(TMessageDlg& owner, QWidget* parent);

  QLabel* IconLabel = nullptr;
  QLabel* MessageLabel = nullptr;
  QLabel* CountdownLabel = nullptr;
  QCheckBox* DontShowAgain = nullptr;
  QProgressBar* Gauge = nullptr;
  QTimer* CountdownTimer = nullptr;

  QPushButton* Button(TMsgDlgBtn button) const;
  QPushButton* DefaultButton() const { return defaultButton_; }
  QPushButton* CancelButton() const { return cancelButton_; }
  int SecondsLeft() const { return secondsLeft_; }
  // One second of the countdown; at 0 the dialog closes with the timeout result.
  void Tick();
  void SetMessage(const QString& text);

protected:
  void keyPressEvent(QKeyEvent* event) override;

private:
  void ButtonClicked(TMsgDlgBtn button);
  void UpdateCountdown();

  TMessageDlg& owner_;
  QPushButton* buttons_[12] = {};
  QPushButton* defaultButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  int secondsLeft_ = 0;
};

class TMessageDlg : public QObject {
  Q_OBJECT

public:
  explicit TMessageDlg(QWidget* owner = nullptr);
  ~TMessageDlg() override;

  // Sets Msg, DlgType, Buttons and HelpContext, shows the dialog and returns its modal
  // result (modeless: mrNone at once). Throws std::invalid_argument when CheckBox is on and
  // IniSection or IniItem is empty.
  int Execute(const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext);
  bool DontShowAgainChecked() const { return dontShowAgainChecked_; }

  QString Msg() const { return msg_; }
  // Also updates the text of an open dialog.
  void SetMsg(const QString& msg);

  TMsgDlgType DlgType = mtWarning;
  TMsgDlgButtons Buttons = mbOK;
  QString CustomCaption;          // custom kind; empty: the application's name
  QIcon CustomIcon;               // custom kind
  bool CheckBox = false;
  QString IniFile;
  QString IniSection;
  bool UseRegistry = true;
  int TimeOut = 0;                // seconds; 0 never
  TTimeOutResult TimeOutResult = trCancel;
  bool ShowCountdown = false;
  int GaugeMaxValue = 0;
  QColor GaugeForeColor = QColor(0, 0, 255);
  QColor GaugeBackColor;          // invalid: the window colour
  bool GaugeShowText = true;
  bool Modeless = false;          // switches CheckBox off
  int OnCancelStoredResult = mrCancel;
  QColor Color;                   // invalid: the window colour
  int HelpContext = 0;

  QString CheckBoxCaption() const { return checkBoxCaption_; }
  // An empty caption restores "&Don't show this message again.".
  void SetCheckBoxCaption(const QString& caption);
  QString IniItem() const { return iniItem_; }
  // Throws std::invalid_argument for "MsgDlgValue" in any letter case (the name is taken).
  void SetIniItem(const QString& item);

  // The open dialog (modeless use, or during a modal Execute), else nullptr.
  TMessageForm* Form() const { return form_; }
  // The gauge's position, when it has one.
  void SetGaugeValue(int value);

signals:
  // Modeless use: the dialog closed with this result.
  void Closed(int result);

private:
  friend class TMessageForm;
  bool StoreConfigured() const;
  void ReadStoredChoice(bool& dontShow, int& result) const;
  TResult StoreChoice(int result) const;
  void FormFinished(int result);

  QPointer<QWidget> owner_;
  QPointer<TMessageForm> form_;
  QString msg_;
  QString checkBoxCaption_;
  QString iniItem_;
  bool dontShowAgainChecked_ = false;
};
