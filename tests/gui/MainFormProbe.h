#pragma once
// What the main window keeps to itself and a few tests and benchmarks must still reach: the
// scan controller's counters the progress display reads, the walker's record of skipped
// folders, a scan thread in a chosen state, and the steps that run as a scan ends. Everything
// a person can do goes through the window's controls instead.
#include "app/forms/MainUnit.h"
#include "engine/DFinder.h"
#include "engine/FindFile.h"
#include "engine/ScanThread.h"
#include "project/Project.h"

#include <memory>

class TMainFormProbe {
public:
  explicit TMainFormProbe(TMainForm& form) : form_(form) {}

  // The scan controller with the result, to change what a scan would have left.
  TDFinder& Finder() const { return *form_.DFinder; }
  TFindFile& Walker() const { return *form_.FindFile; }
  TProject& Project() const { return *form_.Project; }
  // The running scan; a test may put one in place that was never started.
  std::unique_ptr<TDFinderThread>& ScanThread() const { return form_.ScanThread; }
  // The method the progress display counts pairs for.
  int& ScanFindMode() const { return form_.ScanFindMode; }
  bool ResultFromProject() const { return form_.ResultFromProject; }
  // The window has closed and let go of its data.
  bool Closed() const { return form_.DFinder == nullptr; }

  // One tick of the progress display.
  void ShowScanProgress() const { form_.ShowScanProgress(); }
  // The steps after a scan (fromThread) or a project read, as the window runs them.
  void ScanFinished(bool fromThread) const { form_.ScanFinished(fromThread); }
  // The grid anew from the groups, no rule applied.
  void Refill() const { form_.AutoCheckAndRefill(TMainForm::TRefill::GroupsOnly); }
  // "Save Project" as the action runs it; false when no save was started (the end comes as
  // ProjectSaved).
  bool SaveProject() const { return form_.ActionSaveProjectExecute(); }

private:
  TMainForm& form_;
};
