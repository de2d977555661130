#pragma once
// Every modal question, message and chooser of the program runs through ExecModal or
// AskModal. Normally they show the window and wait for the user; while an answerer is
// installed (the tests install one) the answerer gets the request and its answer is returned
// at once, so no test ever blocks on a box.
#include <QString>
#include <QStringList>

#include <functional>

class QDialog;

struct ModalRequest {
  QString kind;             // "error", "confirm", "retry", "message", "folder", "open-file",
                            // "save-file", or the object name of a dialog run by ExecModal
  QString title;
  QString text;             // the message, or the start folder/file of a chooser
  QStringList options;      // button captions, or the filters of a file chooser
  QDialog* dialog = nullptr;  // the dialog ExecModal would show (fields may be set on it)
};

struct ModalAnswer {
  int result = 0;           // QDialog::Accepted/Rejected, or a QMessageBox::StandardButton
  QString text;             // the chosen folder or file; empty = cancelled
  bool checked = false;     // a "don't show this message again" check box
};

using ModalAnswerer = std::function<ModalAnswer(const ModalRequest&)>;

// Installs (or, with an empty function, removes) the answerer; returns the previous one.
ModalAnswerer SetModalAnswerer(ModalAnswerer answerer);
bool HasModalAnswerer();

// Asks the installed answerer; only valid while HasModalAnswerer() is true.
ModalAnswer AnswerModal(const ModalRequest& request);

// Runs the dialog modally: exec(), or the answerer's result when one is installed (the
// dialog is handed over in the request so the answerer can fill its fields first).
int ExecModal(QDialog& dialog, const QString& kind = QString());

// Installs an answerer for the lifetime of the object (tests).
class ScopedModalAnswerer {
public:
  explicit ScopedModalAnswerer(ModalAnswerer answerer)
      : previous_(SetModalAnswerer(std::move(answerer))) {}
  ~ScopedModalAnswerer() { SetModalAnswerer(std::move(previous_)); }
  ScopedModalAnswerer(const ScopedModalAnswerer&) = delete;
  ScopedModalAnswerer& operator=(const ScopedModalAnswerer&) = delete;

private:
  ModalAnswerer previous_;
};
