#pragma once
// Brings what a start asks for into the main window: opens the project, adds the folders to
// the folder list (each once), and shows what could not be opened. A window that is busy
// (scanning, reading a project, showing a dialog) gets the request when it is idle again.
#include <QObject>

#include <deque>
#include <optional>

#include "app/start/StartRequest.h"

class QTimer;
class TMainForm;

class TStartRequestQueue final : public QObject {
  Q_OBJECT
public:
  explicit TStartRequestQueue(TMainForm& form);
  // Carries the request out now, or as soon as the window is idle.
  void Add(TStartRequest request);
  // Paths handed over by a later start: checked here, and the window comes to the front.
  void AddPaths(const QStringList& paths);
  bool Pending() const { return !pending_.empty() || opening_.has_value(); }

private:
  bool WindowBusy() const;
  void Run();
  void Apply(const TStartRequest& request);
  // A requested project is on display (or refused): its folders and messages follow.
  void ProjectOpened(bool ok);
  // The folders and messages of a request.
  void Finish(const TStartRequest& request);
  TMainForm& form_;
  std::deque<TStartRequest> pending_;
  QTimer* retry_ = nullptr;
  bool running_ = false;
  std::optional<TStartRequest> opening_;  // the request whose project is being shown
};

// The first start's window: the last project (unless a project was asked for), then the
// request. Called once the window is shown.
void BeginMainWindow(TMainForm& form, TStartRequestQueue& queue, TStartRequest request);
