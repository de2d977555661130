#pragma once
// The program's modal message boxes and folder picker. Each box is centred on its owner: the
// window given, else the active window, else none (centred on the screen).
#include <QString>

class QWidget;

// "Error" box with an OK button.
void ErrorBox(const QString& message, QWidget* owner = nullptr);
// "Confirm" box with Yes and No (No is the default); true for Yes.
bool ConfirmBox(const QString& message, QWidget* owner = nullptr);
// "Error" box with Retry and Cancel; true for Retry.
bool RetryBox(const QString& message, QWidget* owner = nullptr);

// Lets the user pick a folder. Starts at startFolder when it exists; the result ends with
// '/', or is empty when the user cancels.
QString BrowseForFolder(const QString& title, const QString& startFolder = QString(),
                        QWidget* owner = nullptr);

// The memo texts of Qt-free code use CR LF line ends; a message box shows them as lines.
QString BoxText(const QString& text);
