#include "app/start/StartWindow.h"

#include "app/forms/MainUnit.h"
#include "widgets/MsgBoxes.h"

#include <QApplication>
#include <QTimer>

namespace {
// How often a busy window is asked again; only while requests wait.
constexpr int kRetryMs = 250;
}  // namespace

TStartRequestQueue::TStartRequestQueue(TMainForm& form)
    : QObject(&form)
    , form_(form)
    , retry_(new QTimer(this)) {
  retry_->setSingleShot(true);
  retry_->setInterval(kRetryMs);
  connect(retry_, &QTimer::timeout, this, &TStartRequestQueue::Run);
  connect(&form_, &TMainForm::ProjectOpened, this, &TStartRequestQueue::ProjectOpened);
}

void TStartRequestQueue::Add(TStartRequest request) {
  pending_.push_back(std::move(request));
  Run();
}

void TStartRequestQueue::AddPaths(const QStringList& paths) {
  form_.TrayIconDblClick();  // out of the tray or the task bar, to the front
  Add(ClassifyStartPaths(paths));
}

bool TStartRequestQueue::WindowBusy() const {
  return opening_ || form_.Busy() || !form_.isEnabled() || QApplication::activeModalWidget() != nullptr;
}

void TStartRequestQueue::Run() {
  // Reading a project runs an event loop of its own, where further requests may arrive.
  if (running_) return;
  running_ = true;
  while (!pending_.empty() && !WindowBusy()) {
    const TStartRequest request = std::move(pending_.front());
    pending_.pop_front();
    Apply(request);
  }
  running_ = false;
  if (!pending_.empty()) retry_->start();
}

void TStartRequestQueue::Apply(const TStartRequest& request) {
  // A project that was read is shown first; the rest of the request follows in ProjectOpened.
  if (!request.Project.isEmpty() && form_.OpenProject(request.Project)) {
    opening_ = request;
    return;
  }
  Finish(request);
}

void TStartRequestQueue::ProjectOpened(bool ok) {
  if (opening_) {  // else a project the window opened itself
    const TStartRequest request = std::move(*opening_);
    opening_.reset();
    if (ok) form_.AddRecentProject(request.Project);
    Finish(request);
  }
  Run();  // the requests that waited for the window
}

void TStartRequestQueue::Finish(const TStartRequest& request) {
  for (const QString& folder : request.Folders) form_.AddFolderToList(folder);
  if (!request.Errors.isEmpty()) ErrorBox(request.Errors.join(QLatin1Char('\n')), &form_);
}

void BeginMainWindow(TMainForm& form, TStartRequestQueue& queue, TStartRequest request) {
  if (request.Project.isEmpty()) form.LoadLastProject();
  queue.Add(std::move(request));
}
