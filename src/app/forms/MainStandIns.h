#pragma once
// The small windows the main window opens: the summary window, the after-scan countdown, the
// protect-system-files note, the folder chooser, the about box and the guide. Each runs
// modally through the modal seam.
#include <QString>
#include <QStringList>

#include "app/forms/ShutUnit.h"  // CheckAfterScanAction

class QWidget;

// "Scan Finished": the lines in a read-only memo and an OK button.
void ShowScanSummary(QWidget* owner, const QStringList& lines);

// The 30-second countdown before the after-scan action ("AfterScan" 2..6). Returns
// QDialog::Accepted when the countdown ran out (the action was started), else Rejected.
int RunAfterScanCountdown(QWidget* owner, int afterScan);


// The note shown before a scan; true for OK. dontShowAgain is the state of its check box.
bool ShowProtectSysFilesNote(QWidget* owner, const QString& text, bool& dontShowAgain);

// Lets the user choose folders to add, starting at start; empty when cancelled. Each folder
// ends with '/', sorted, without duplicates.
QStringList BrowseForFoldersToAdd(QWidget* owner, const QString& start);

// The about box.
void ShowAboutBox(QWidget* owner);
// Opens the user guide at a help topic (1000 the start page, 1010 the main window, ...).
void OpenHelpTopic(int topic, QWidget* owner = nullptr);
