// The main window's scan panel, scan start, pause and stop, the progress display, and what
// happens when a scan has ended.
#include "app/forms/MainUnit.h"

#include "app/forms/ActionPanel.h"
#include "app/forms/AppInfo.h"
#include "app/forms/DupGridModel.h"
#include "app/forms/DupGridView.h"
#include "app/forms/MainIcons.h"
#include "app/forms/MainDialogs.h"
#include "app/forms/FolderPanel.h"
#include "app/forms/ScanPanel.h"
#include "widgets/QtText.h"
#include "app/forms/ShutUnit.h"
#include "settings/SettingsUnit.h"
#include "checking/AutoCheck.h"
#include "checking/CheckTotals.h"
#include "engine/DFinder.h"
#include "engine/FindFile.h"
#include "engine/ScanThread.h"
#include "platform/PathCodec.h"
#include "project/MruUnit.h"
#include "project/Project.h"
#include "widgets/MsgBoxes.h"
#include "widgets/ProgressBarFix.h"
#include "widgets/TaskbarProgress.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QStatusBar>
#include <QDialog>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Passed to EndScanFinish and ReturnToIdle when no after-scan countdown ran. Being -1, it never
// equals QDialog::Accepted, so it never causes the window to close.
constexpr int kNoCountdown = -1;

// The options of a scan, taken from the settings when it starts.
TScanOptions ScanOptionsFromSettings(const TSettings& s) {
  TScanOptions o;
  o.FindMode = s.FindMode;
  o.Similarity = s.Similarity;
  o.Recurse = s.Recurse;
  o.ScanEqualExtOnly = s.ScanEqualExtOnly;
  o.TreatCopyXAsSameName = s.TreatCopyXAsSameName;
  o.MatchRotatedImages = s.MatchRotatedImages;
  o.SkipZeroFiles = s.SkipZeroFiles;
  o.ProtectSysFiles = s.ProtectSysFiles;
  o.EnableLog = s.EnableLog;
  o.Priority = s.Priority;
  o.UseCache = s.RememberFingerprints;
  // A limit of zero or less leaves the cache's size limit as TScanOptions sets it. A positive
  // limit is turned from MiB into bytes in 64 bits; for example, 512 gives 536,870,912 bytes.
  if (s.FingerprintCacheLimitMiB > 0)
    o.Cache.SizeLimit = std::int64_t{s.FingerprintCacheLimitMiB} * 1024 * 1024;
  // The filter is copied only when it is enabled. The scan then holds its own const copy, so edits
  // to the settings' filter while the scan runs do not reach it.
  if (s.Filter && s.Filter->Enabled) o.Filter = std::make_shared<const TFilter>(*s.Filter);
  return o;
}

// A fingerprint cache that could not be used is said once a session, in the status line (the
// scan read the files instead, so nothing else changes for the user).
void ShowCacheWarningOnce(QLabel* status, const std::u16string& warning) {
  // The flag is static, so it lasts for the whole process: only the first non-empty warning is
  // ever shown. An empty warning neither shows nor uses up the flag.
  static bool warned = false;
  if (warning.empty() || warned) return;
  warned = true;
  status->setText(QStringLiteral("Scan finished. ") + Q(warning));
  status->setToolTip(Q(warning));
}

// Percent to the nearest integer, a half to the even neighbour.
int Percent(double position, double max) {
  // For example, 1 of 8 is 12.5 and shows 12, while 3 of 8 is 37.5 and shows 38. A max of zero or
  // less gives 0 rather than dividing by it.
  return max > 0 ? static_cast<int>(std::nearbyint(position * 100.0 / max)) : 0;
}

// The folders of the list that cannot be walked, each as "PATH: reason".
QStringList UnreadableRoots(const TDFinder& finder) {
  QStringList lines;
  for (const auto& f : finder.FolderList) {
    const std::string path = EncodePath(f.Folder);
    // Each folder is probed by opening it as a directory, and a successful probe is closed at
    // once. O_DIRECTORY makes a path to a regular file fail with ENOTDIR.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
      continue;
    }
    // errno is saved before QString work can change it.
    const int err = errno;
    // ENOENT and ENOTDIR get their own wording. Any other error, such as a permission error, is
    // shown with the system's text for it.
    const QString reason = err == ENOENT    ? QStringLiteral("does not exist")
                           : err == ENOTDIR ? QStringLiteral("is not a folder")
                                            : QStringLiteral("cannot be read (%1)")
                                                  .arg(QString::fromLocal8Bit(std::strerror(err)));
    lines << Q(f.Folder) + QStringLiteral(": ") + reason;
  }
  return lines;
}

// What the walk and the comparison could not read, each with its reason.
struct TUnreadable {
  std::vector<TSkippedPath> Folders, Files;
};

TUnreadable UnreadablePaths(const TFindFile& walker, const TDFinder& finder) {
  // Unreadable folders come only from the walk. Unreadable files are the walk's ones followed by
  // those the comparison could not read.
  TUnreadable u {walker.UnreadableFolders, walker.UnreadableFiles};
  u.Files.insert(u.Files.end(), finder.UnreadableFiles.begin(), finder.UnreadableFiles.end());
  return u;
}

QString Counted(std::size_t n, const char* one, const char* many) {
  // For example, Counted(1, "file", "files") gives "1 file" and Counted(0, ...) gives "0 files".
  return QStringLiteral("%1 %2").arg(n).arg(QString::fromLatin1(n == 1 ? one : many));
}

}  // namespace

// --- scan panel ---------------------------------------------------------------------------------

void TMainForm::ConnectScanPanel() {
  connect(ScanPanel_, &TScanPanel::MethodChanged, ActionPanel_, &TActionPanel::ScanMethodChanged);
  // The value goes straight into the finder and not into the settings. A scan start copies it from
  // the settings again.
  connect(ScanPanel_, &TScanPanel::DoNotCompareExtChanged, this,
          [this](bool on) { DFinder->DoNotCompareExt = on; });  // read live by a running names scan
  // A single button both starts and stops: while a scan runs it asks for a stop, otherwise it
  // starts a scan.
  connect(ScanPanel_, &TScanPanel::ScanClicked, this, [this] {
    if (Scanning())
      ActionStopScanExecute();
    else
      ActionStartScanExecute();
  });
  // Called once here so the action panel matches the method shown before any change signal
  // arrives.
  ActionPanel_->ScanMethodChanged(ScanPanel_->Method());
}

// --- start, stop, pause ---------------------------------------------------------------------------

void TMainForm::ActionNewScanExecute() {
  if (Busy()) return;  // project work still reads the project and the result
  // The grid and folder panel are emptied before the finder's records are cleared, because the
  // grid rows refer to those records.
  GridView_->Clear();
  FolderPanel_->Clear();
  DFinder->Clear(false);
  FileIdentities->Clear();
  // The new project is bound to the same finder and replaces the old one. Its result counts as
  // unsaved.
  Project = std::make_unique<TProject>(*DFinder);
  SetProjectModified(true);
  UpdateCheckSummary();
  DupListPanel->setText(QStringLiteral("Duplicates"));
  // Only the filter's Enabled flag is reset; its other settings stay for the next time it is
  // switched on.
  if (settings_.Filter) settings_.Filter->Enabled = false;
  FilterToolButton->setChecked(false);
  FilterToolButton->setText(QStringLiteral("Filter is OFF"));
  FolderPanel_->ChooseFolders();
}

void TMainForm::ActionStartScanExecute() {
  // Every check up to the note below returns before anything on screen changes, so a refusal
  // leaves the previous result intact.
  if (Busy()) return;
  if (DFinder->FolderList.empty()) {
    ErrorBox(QStringLiteral("Please add at least one folder to scan"), this);
    return;
  }
  // The user is asked to confirm only when the grid shows rows.
  if (GridView_->Model()->rowCount() > 0 &&
      !ConfirmBox(QStringLiteral("Starting a new scan will clear the current results.\r\nDo you want to continue?"), this))
    return;
  if (!CheckAfterScanAction(settings_.AfterScan, false, this)) return;
  // A folder that cannot be walked would only show as fewer results: it is named now.
  if (const QStringList roots = UnreadableRoots(*DFinder); !roots.isEmpty()) {
    const QString list = roots.join(QStringLiteral("\r\n"));
    // If every folder fails the probe, the scan cannot start at all. If only some fail, the user
    // may go on without them; for example, with 3 folders of which 1 fails, a confirm box appears.
    if (static_cast<std::size_t>(roots.size()) == DFinder->FolderList.size()) {
      ErrorBox(QStringLiteral("None of the folders in the list can be scanned:\r\n\r\n%1\r\n\r\n"
                              "Check that they exist and that you may read them, or add other folders.")
                   .arg(list),
               this);
      return;
    }
    if (!ConfirmBox(QStringLiteral("These folders cannot be scanned:\r\n\r\n%1\r\n\r\n"
                                   "Do you want to scan the other folders?")
                        .arg(list),
                    this))
      return;
  }
  if (settings_.ShowProtectSysFilesMsg) {
    const QString text =
        QStringLiteral("If \"Protect system files and folders\" option is activated,\r\nthen some common "
                       "folders like /usr, /etc and /opt will not be scanned.\r\n\r\n\"Protect system "
                       "files and folders\" option is currently ") +
        (settings_.ProtectSysFiles ? QStringLiteral("ON") : QStringLiteral("OFF")) +
        QStringLiteral("\r\n\r\nDo you still want to continue?");
    bool dontShowAgain = false;
    const bool ok = ShowProtectSysFilesNote(this, text, dontShowAgain);
    // "Don't show again" is kept even when the user then cancels the scan.
    if (dontShowAgain) settings_.ShowProtectSysFilesMsg = false;
    if (!ok) return;
  }

  DupListPanel->setText(QStringLiteral("Duplicates"));
  // The grid's lower bound becomes the similarity plus one only while that stays below 100. For
  // example, 90 gives 91, and 99 leaves the bound as it was.
  if (settings_.Similarity + 1 < 100) GridView_->Delegate()->LowBound = static_cast<int>(settings_.Similarity) + 1;
  LeftPanel->setCursor(Qt::BusyCursor);
  ActionStartScan->setEnabled(false);
  EnableScanControls(false);
  // The rows refer to records the scan is about to free.
  GridView_->Clear();
  FileIdentities->Clear();
  SetProgressMarquee(false);
  SetPositionNow(StatusProgressBar, 0);
  StartTrayAnimation(true);

  // A running names scan reads this flag live, so it is set from the settings before the thread
  // starts.
  DFinder->DoNotCompareExt = settings_.DoNotCompareExt;
  TScanOptions scanOptions = ScanOptionsFromSettings(settings_);
  // The mode is recorded for this scan, so ShowScanProgress uses the mode the scan runs with even
  // if the settings change meanwhile.
  ScanFindMode = scanOptions.FindMode;
  ScanThread = std::make_unique<TDFinderThread>(*DFinder, *FindFile, std::move(scanOptions));
  // Runs on the scan thread: it only posts the end to this window's thread.
  ScanThread->OnTerminate = [this] {
    QMetaObject::invokeMethod(this, &TMainForm::ScanThreadEnded, Qt::QueuedConnection);
  };
  ScanThread->Start();
  Timer->start();

  PauseToolButton->setEnabled(true);
  PauseTrayMenu->setEnabled(true);
  SetScanButtonStop(true);
  ActionStopScan->setEnabled(true);
}

void TMainForm::ActionStopScanExecute() {
  // There is nothing to stop when no thread exists, when the Start action is enabled, or when a
  // stop is already pending.
  if (!ScanThread || ActionStartScan->isEnabled() || ScanThread->Stopping()) return;
  if (!ConfirmBox(QStringLiteral("Do you want to stop the current operation?"), this)) return;
  // The confirm box runs its own event loop, during which the scan may have ended or been stopped.
  // So the same conditions, plus Finished, are checked again afterwards.
  if (!ScanThread || ScanThread->Finished() || ScanThread->Stopping()) return;
  ActionStopScan->setEnabled(false);
  PauseToolButton->setEnabled(false);
  PauseTrayMenu->setEnabled(false);
  ScanThread->Stop();  // also lets a paused scan go on to see the request
  StatusPanel0->setText(QStringLiteral("Aborting..."));
}

void TMainForm::PauseToolButtonClick() {
  if (!ScanThread) return;
  // Both controls are disabled while the state switches. They are enabled again at the end only
  // when no stop is pending.
  PauseToolButton->setEnabled(false);
  PauseTrayMenu->setEnabled(false);
  if (!ScanThread->Paused()) {
    ScanThread->Pause();
    Timer->stop();
    PauseToolButton->setText(QStringLiteral("Resume"));
    PauseToolButton->setIcon(MainImage(TMainImage::Play));
    SetProgressMarquee(false);
    StatusPanel0->setText(QStringLiteral("Paused"));
    PauseTrayMenu->setText(QStringLiteral("Resume"));
    StartTrayAnimation(false);
    LeftPanel->unsetCursor();
  } else {
    ScanThread->Resume();
    Timer->start();
    PauseToolButton->setText(QStringLiteral("Pause"));
    PauseToolButton->setIcon(MainImage(TMainImage::Pause));
    PauseTrayMenu->setText(QStringLiteral("Pause"));
    StartTrayAnimation(true);
    LeftPanel->setCursor(Qt::BusyCursor);
  }
  const bool stopping = ScanThread->Stopping();
  PauseToolButton->setEnabled(!stopping);
  PauseTrayMenu->setEnabled(!stopping);
}

// --- progress -------------------------------------------------------------------------------------

void TMainForm::ShowScanProgress() {
  // Once a stop has been requested, the phases are no longer shown, so the "Aborting..." text set
  // by the stop stays. The status bar and taskbar are still refreshed.
  if (!ScanThread || !ScanThread->Stopping()) {
    // These counters are written by the scan thread. Each relaxed load is separate, so the three
    // values may come from slightly different moments.
    const int phase = DFinder->Phase.load(std::memory_order_relaxed);
    const int progress = DFinder->Progress.load(std::memory_order_relaxed);
    const int count = DFinder->FileCount.load(std::memory_order_relaxed);
    const QString doneTitle = QStringLiteral("(%1% done) - ") + AppTitle() + QStringLiteral(" - Press ESC to abort");
    // While a similarity pass runs: the pairs compared of those to compare and the groups so
    // far, beside the percentage (the pass counts its pairs first; nothing shows until then).
    const auto pairCounts = [this]() -> QString {
      const int mode = ScanFindMode;
      // The pair text is shown only for the two similarity modes, and only once the pass has
      // counted its pairs, which makes the total non-zero.
      if (mode != fmSimilarContent && mode != fmSimilarNames) return {};
      const TPairProgress& pairs = DFinder->PairProgress;
      const std::uint64_t total = pairs.PairsTotal.load(std::memory_order_relaxed);
      if (total == 0) return {};
      // The done count is clamped to the total, so the text never shows more pairs done than there
      // are. For example, it might read "1,200 of 5,000 pairs, 37 groups", formatted for the
      // user's locale.
      const std::uint64_t done = std::min(pairs.PairsDone.load(std::memory_order_relaxed), total);
      const QLocale locale;
      return QStringLiteral(" \u2014 %1 of %2 pairs, %3 groups")
          .arg(locale.toString(qulonglong(done)), locale.toString(qulonglong(total)),
               locale.toString(qulonglong(pairs.GroupsFound.load(std::memory_order_relaxed))));
    };
    switch (phase) {
      case phCollecting:
        StatusPanel0->setText(QStringLiteral("Collecting list of possible duplicates... (Files: %1)").arg(count));
        SetProgressMarquee(true);
        break;
      case phPreprocessing: {
        SetProgressMarquee(false);
        // The bar runs from 0 to the number of possible duplicates, and a negative count becomes
        // 0. For example, progress 250 with count 1000 shows 25%. With a count of 0, the text and
        // title are left unchanged.
        StatusProgressBar->setMaximum(std::max(count, 0));
        SetPositionNow(StatusProgressBar, progress);
        if (count > 0) {
          const int percent = Percent(progress, count);
          StatusPanel0->setText(QStringLiteral("Preprocessing files... %1% (Possible duplicate files: %2)")
                                    .arg(percent)
                                    .arg(count));
          TrayIcon->setToolTip(QStringLiteral("%1% done").arg(percent));
          SetTitleText(doneTitle.arg(percent));
        }
        break;
      }
      case phComparing: {
        // Here progress is a percentage, and the number shown is one more than it. For example, 49
        // shows "Comparing files... (50%)". The bar itself takes the value clamped to 0..100.
        StatusPanel0->setText(QStringLiteral("Comparing files... (%1%)").arg(progress + 1) + pairCounts());
        SetProgressMarquee(false);
        StatusProgressBar->setMaximum(100);
        SetPositionNow(StatusProgressBar, std::clamp(progress, 0, 100));
        const int shown = std::clamp(progress, 0, 100) + 1;
        TrayIcon->setToolTip(QString());
        TrayIcon->setToolTip(QStringLiteral("%1% done").arg(shown));
        SetTitleText(doneTitle.arg(shown));
        break;
      }
      // The marquee runs while the result is prepared, and the title is set to 100% directly.
      case phPreparingResults:
        StatusPanel0->setText(QStringLiteral("Preparing results... Please wait..."));
        SetProgressMarquee(true);
        SetPositionNow(StatusProgressBar, 0);
        TrayIcon->setToolTip(QString());
        setWindowTitle(QStringLiteral("(100% done) - ") + AppTitle());
        break;
      // The bar is filled to 100 of 100 so the final state reads as complete.
      case phDone:
        SetProgressMarquee(false);
        StatusProgressBar->setMaximum(100);
        SetPositionNow(StatusProgressBar, 100);
        TrayIcon->setToolTip(QStringLiteral("100% done"));
        SetTitleText(QStringLiteral("(100% done) - ") + AppTitle());
        break;
      default: break;
    }
  }
  statusBar()->update();
  TaskbarProgress->Refresh();
}

// --- the end of a scan ------------------------------------------------------------------------------

void TMainForm::ScanThreadEnded() {
  if (closing_ || !ScanThread) return;  // closed during the scan: no completion
  // The thread is waited for before its object is destroyed, even though its end was already
  // posted.
  ScanThread->WaitFor();
  ScanThread.reset();
  ScanFinished(true);
}

// The end of a scan (fromThread) or of a project read runs as steps queued on the event loop:
// each leaves the window in a state it paints before the next goes on, and the last returns
// the window to idle (ScanEnded, then ProjectOpened for a project).
void TMainForm::ScanFinished(bool fromThread) {
  // finishing_ and the grid's ReportChanges flag stay in this state through all the queued steps
  // until ReturnToIdle restores them.
  finishing_ = true;
  FileIdentities->Clear();  // the records are new
  GridView_->Model()->ReportChanges = false;
  PauseToolButton->setEnabled(false);
  PauseTrayMenu->setEnabled(false);
  PauseToolButton->setText(QStringLiteral("Pause"));
  PauseToolButton->setIcon(MainImage(TMainImage::Pause));
  PauseTrayMenu->setText(QStringLiteral("Pause"));
  SetProgressMarquee(false);
  SetPositionNow(StatusProgressBar, 0);
  try {
    // A failed scan is incomplete: it is reported, and neither shown, checked nor saved as a
    // result.
    const bool failed = fromThread && DFinder->LastOutcome().End == TScanEnd::Failed;
    const bool stopped = fromThread && DFinder->LastOutcome().End == TScanEnd::Stopped;
    // A stopped or failed scan keeps its own status text instead of a progress line.
    if (!stopped && !failed) ShowScanProgress();
    // A window hidden during a scan, for example in the tray, is brought back when a scan ends,
    // but not when a project is read.
    if (isHidden() && fromThread) {
      TrayIcon->hide();
      showNormal();
      raise();
      activateWindow();
    }
    Timer->stop();
    if (failed) {
      // The message is copied into a QString before Clear(true) discards the scan's records.
      const QString message = Q(DFinder->LastOutcome().Error.Message);
      DFinder->Clear(true);
      StatusPanel0->setText(QStringLiteral("Scan failed."));
      ErrorBox(QStringLiteral("The scan failed, and the files it compared so far were not kept:\r\n\r\n%1")
                   .arg(message),
               this);
    } else if (stopped) {
      if (fromThread) StatusPanel0->setText(QStringLiteral("Aborted by user."));
    } else {
      // Setting this phase makes the next progress display read "Preparing results" while the grid
      // is re-sorted.
      DFinder->Phase = phPreparingResults;
      ShowScanProgress();
      GridView_->ReapplySort();
      // "-exp" writes the result as the scan left it; "-s" then ends the program unseen.
      const bool exporting = fromThread && StartCommandLineExport([this](bool terminate) {
        ContinueScanFinish(true, [this, terminate] {
          if (!terminate) {
            ShowScanResult(true);
            return;
          }
          // With termination requested, the window returns to idle without a summary and a close
          // is queued.
          ReturnToIdle(kNoCountdown);
          QTimer::singleShot(0, this, &QWidget::close);
        });
      });
      if (!exporting) ShowScanResult(fromThread);
      // The finish goes on through queued steps. Only a failed or stopped scan, or an exception,
      // reaches EndScanFinish below.
      return;
    }
  } catch (const std::exception& e) {
    ErrorBox(QStringLiteral("The result could not be shown completely: %1").arg(QString::fromLocal8Bit(e.what())), this);
  }
  EndScanFinish(fromThread, kNoCountdown);
}

// The result is checked by the auto-check rule (after a scan) and filled into the grid.
void TMainForm::ShowScanResult(bool fromThread) {
  // After a scan, the auto-check rule is applied. For a project, only the groups are refilled, so
  // the checks stored in the project stay as they are.
  AutoCheckAndRefill(fromThread ? TRefill::AfterScan : TRefill::GroupsOnly);
  UpdateCheckSummary();
  ShowScanProgress();
  ContinueScanFinish(fromThread, [this, fromThread] { FinishScanSave(fromThread); });
}

void TMainForm::ContinueScanFinish(bool fromThread, std::function<void()> step) {
  // The step is posted to the event loop, so the window paints the state left by the previous step
  // first. If a step throws, an error box is shown and the finish is ended directly, so the window
  // still returns to idle.
  QMetaObject::invokeMethod(
      this,
      [this, fromThread, step = std::move(step)] {
        try {
          step();
        } catch (const std::exception& e) {
          ErrorBox(QStringLiteral("The result could not be shown completely: %1").arg(QString::fromLocal8Bit(e.what())),
                   this);
          EndScanFinish(fromThread, kNoCountdown);
        }
      },
      Qt::QueuedConnection);
}

// The result is shown: a scan's is saved as the automatic project when the option asks for it.
void TMainForm::FinishScanSave(bool fromThread) {
  // A project read skips the status text and the automatic save.
  if (!fromThread) {
    ShowScanDone(fromThread);
    return;
  }
  StatusPanel0->setText(QStringLiteral("Scan finished."));
  ShowCacheWarningOnce(StatusPanel0, DFinder->LastOutcome().CacheWarning);
  // An AfterScan value of 0 means no automatic save. Any other value writes the result to
  // VLTR_AutoSave.vltr in the Documents folder.
  if (settings_.AfterScan == 0) {
    ShowScanDone(fromThread);
    return;
  }
  StoreScanSettingsInProject();
  const QString path = DocumentsFolder() + QStringLiteral("VLTR_AutoSave.vltr");
  // Written on a thread of its own, as the manual save: the window keeps painting.
  StartProjectJob(
      QStringLiteral("Saving project... Please wait..."), QStringLiteral("Error while saving %1").arg(path),
      [this, path] { return Project->SaveAs(U16(path)); },
      [this, fromThread, path](const TResult& saved) {
        // LeaveBusy has cleared the status line by the time this runs, so "Scan finished." is set
        // again in a further queued step. Only a successful save is added to the recent files.
        ContinueScanFinish(fromThread, [this, fromThread, path, saved] {
          StatusPanel0->setText(QStringLiteral("Scan finished."));
          if (saved.ok())
            RecentFiles->AddFile(U16(path));
          else
            ErrorBox(Q(saved.Message), this);
          ShowScanDone(fromThread);
        });
      });
}

void TMainForm::ShowScanDone(bool fromThread) {
  // The phDone phase makes the progress display show a full bar before the last step.
  DFinder->Phase = phDone;
  ShowScanProgress();
  ContinueScanFinish(fromThread, [this, fromThread] { FinishScanReport(fromThread); });
}

// The last step: a scan's summary (or the countdown the option asks for), a project's folders.
void TMainForm::FinishScanReport(bool fromThread) {
  if (!fromThread) {
    // A project read sets the phase to idle directly and never shows a summary.
    DFinder->Phase = phIdle;
    StatusPanel0->setText(QStringLiteral("Project opened."));
    // A project was read: the folder panel shows its folders, with their stored flags.
    FolderPanel_->ShowFolderList();
    EndScanFinish(fromThread, kNoCountdown);
    return;
  }
  // An AfterScan value of 2 or more runs a countdown instead of the summary. ReturnToIdle closes
  // the window only when the countdown was accepted and AfterScan is exactly 2.
  if (settings_.AfterScan >= 2) {
    EndScanFinish(fromThread, RunAfterScanCountdown(this, settings_.AfterScan));
    return;
  }
  QStringList lines;
  std::int64_t files = DFinder->GroupedFileCount();
  std::size_t groups = 0;
  // Only groups that exist and are not empty are counted. The file count comes from the finder
  // itself.
  for (const auto& g : DFinder->GroupList)
    if (g && !g->empty()) ++groups;
  lines << QStringLiteral("Scan finished.") << QString()
        << QStringLiteral("%1 duplicate groups found.").arg(groups)
        << QStringLiteral("%1 duplicate files found.").arg(files) << QString();
  const TUnreadable unreadable = UnreadablePaths(*FindFile, *DFinder);
  const bool skipped = FindFile->SkippedSystemFolders.size() || FindFile->SkippedFilterFolders.size();
  const bool unread = !unreadable.Folders.empty() || !unreadable.Files.empty();
  // The list file is written only when something was skipped or unread. The summary names it even
  // if the write fails, because that failure gets its own error box.
  const QString list = DocumentsFolder() + QStringLiteral("VLTR_SkippedFolders.txt");
  if (skipped)
    lines << QString()
          << QStringLiteral("WARNING: Files from some folders were not scanned, because \"Protect "
                            "system files and folders\" option or Filter is activated.");
  if (unread) {
    // For example, this reads "1 folder and 3 files could not be read".
    const QString what = QStringLiteral("%1 and %2 could not be read")
                             .arg(Counted(unreadable.Folders.size(), "folder", "folders"),
                                  Counted(unreadable.Files.size(), "file", "files"));
    StatusPanel0->setText(QStringLiteral("Scan finished: %1.").arg(what));
    lines << QString()
          << QStringLiteral("WARNING: %1, so their files were not compared. Check their "
                            "permissions and scan again.").arg(what);
  }
  if (skipped || unread)
    lines << QStringLiteral("The following file contains the skipped folders list: ") << list;
  // The status text is painted before the summary box opens.
  auto summary = [this, fromThread, lines] {
    ShowScanSummary(this, lines);
    EndScanFinish(fromThread, kNoCountdown);
  };
  // When there is a list, it is written first, and the summary is queued only once the write has
  // ended.
  if (skipped || unread)
    WriteSkippedFoldersFile(list, [this, fromThread, summary] { ContinueScanFinish(fromThread, summary); });
  else
    ContinueScanFinish(fromThread, summary);
}

void TMainForm::EndScanFinish(bool fromThread, int countdownResult) {
  ReturnToIdle(countdownResult);
  // ProjectShown runs only for a project read, and only after the window is idle again.
  if (!fromThread) ProjectShown();
}

void TMainForm::WriteSkippedFoldersFile(const QString& path, std::function<void()> then) {
  // The list is built as UTF-8 lines ending in CRLF: system skips first, then filter skips, then
  // unreadable folders, then unreadable files. The system's error text is appended only when the
  // error code is non-zero.
  QByteArray text;
  for (const auto& folder : FindFile->SkippedSystemFolders.Items())
    text += QStringLiteral("Skipped (SYS): %1\r\n").arg(Q(folder)).toUtf8();
  for (const auto& folder : FindFile->SkippedFilterFolders.Items())
    text += QStringLiteral("Skipped (Filter): %1\r\n").arg(Q(folder)).toUtf8();
  const TUnreadable unreadable = UnreadablePaths(*FindFile, *DFinder);
  for (const auto* paths : {&unreadable.Folders, &unreadable.Files})
    for (const auto& p : *paths)
      text += (QStringLiteral("Skipped (unreadable): ") + Q(p.Path) +
               (p.Error ? QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(std::strerror(p.Error))) : QString()) +
               QStringLiteral("\r\n"))
                  .toUtf8();
  // The worker thread fills this string, and the continuation reads it only after the thread has
  // finished.
  auto error = std::make_shared<QString>();
  // A long list goes to disk off the window's thread, as the project saves do.
  StartProjectWork(
      *Project, StatusPanel0->text(),
      [path, text, error] {
        // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
        // write leaves any earlier list in place.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
          *error = file.errorString();
      },
      [this, path, error, then = std::move(then)] {
        if (!error->isEmpty())
          ErrorBox(QStringLiteral("Cannot write the list of skipped folders to %1:\r\n%2\r\n\r\n"
                                  "Check that the folder exists and that you may write to it.")
                       .arg(path, *error),
                   this);
        then();
      });
}

// Undoes the state set by a scan start and by ScanFinished, whichever path the finish took.
void TMainForm::ReturnToIdle(int countdownResult) {
  Timer->stop();
  DFinder->Phase = phIdle;
  SetProgressMarquee(false);
  SetPositionNow(StatusProgressBar, 0);
  LeftPanel->unsetCursor();
  GridView_->Model()->ReportChanges = true;
  // A fresh result counts as unsaved. For a project read, ProjectShown sets it back to unmodified
  // right after this.
  SetProjectModified(true);
  TrayIcon->setToolTip(ProductName);
  // The walker's Abort flag is reset, so the next walk does not begin already aborted.
  FindFile->Abort = false;
  StartTrayAnimation(false);
  EnableScanControls(true);
  AutoCheckToolButton->setEnabled(true);
  QuickCheckToolButton->setEnabled(true);
  // This re-enables the window that ShowReadProject disabled for a project read.
  setEnabled(true);
  if (isVisible()) {
    GridView_->setFocus();
    if (GridView_->Model()->rowCount() > 0) GridView_->selectRow(0);
  }
  SetScanButtonStop(false);
  finishing_ = false;
  // ScanEnded is emitted before any close is queued, so the close always comes after the window
  // has returned to idle.
  emit ScanEnded();
  if (countdownResult == QDialog::Accepted && settings_.AfterScan == 2)
    QTimer::singleShot(0, this, &QWidget::close);
}

// --- auto-check and refill -------------------------------------------------------------------------

void TMainForm::AutoCheckAndRefill(TRefill how) {
  // TRefill::GroupsOnly only refills the grid. TRefill::AfterScan and TRefill::Button apply the
  // auto-check rule first.
  const bool applyRule = how != TRefill::GroupsOnly;
  if (applyRule) {
    // The user is asked only when some files were checked by hand. Declining leaves the checks and
    // the grid untouched.
    if (DFinder->AnyUserChecked() &&
        !ConfirmBox(QStringLiteral("You have checked some files manually.\r\nThis operation may uncheck "
                                   "some of them.\r\n\r\nDo you want to use auto check?"),
                    this))
      return;
    // The "all folders excluded" error is shown only for the button. After a scan, the rule simply
    // runs and selects nothing.
    if (how == TRefill::Button && AllFoldersExcludedFromAutoCheck(*DFinder)) {
      ErrorBox(QStringLiteral("There is nothing to select - you have disabled auto-check for all "
                              "folders in the folders list."),
               this);
      return;
    }
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  TDupGridModel* model = GridView_->Model();
  // The flag is saved and restored rather than set to true, because during a scan's finish it must
  // stay false.
  const bool report = model->ReportChanges;
  model->ReportChanges = false;
  try {
    if (applyRule) {
      const TAutoCheckExclusions exclusions = settings_.AutoCheckExclusions();
      for (const auto& group : DFinder->GroupList)
        if (group && !group->empty())
          AutoCheckGroup(*group, settings_.AutoCheckType, settings_.CompareDateType, *DFinder, &exclusions);
    }
    SetProjectModified(true);
    GridView_->Refill();
  } catch (...) {
    model->ReportChanges = report;
    UpdateCheckSummary();
    QApplication::restoreOverrideCursor();
    throw;
  }
  model->ReportChanges = report;
  UpdateCheckSummary();
  QApplication::restoreOverrideCursor();
}
