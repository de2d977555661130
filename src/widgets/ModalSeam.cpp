/*
 * Holds one process-wide answerer that stands in for modal windows. ExecModal and the box helpers
 * check HasModalAnswerer and either show the window or build a ModalRequest and return the answer.
 */
#include "widgets/ModalSeam.h"

#include <QDialog>

#include <utility>

namespace {
// A function-local static exists from its first use; an empty std::function means no answerer.
ModalAnswerer& Answerer() {
  static ModalAnswerer answerer;
  return answerer;
}
}  // namespace

ModalAnswerer SetModalAnswerer(ModalAnswerer answerer) {
  // Returns the previous answerer so ScopedModalAnswerer can put it back.
  return std::exchange(Answerer(), std::move(answerer));
}

bool HasModalAnswerer() { return static_cast<bool>(Answerer()); }

ModalAnswer AnswerModal(const ModalRequest& request) { return Answerer()(request); }

int ExecModal(QDialog& dialog, const QString& kind) {
  if (!HasModalAnswerer()) return dialog.exec();
  ModalRequest request;
  request.kind = kind.isEmpty() ? dialog.objectName() : kind;
  request.title = dialog.windowTitle();
  request.dialog = &dialog;
  const ModalAnswer answer = AnswerModal(request);
  // setResult makes dialog.result() agree with the return value, as it would after exec().
  dialog.setResult(answer.result);
  return answer.result;
}
