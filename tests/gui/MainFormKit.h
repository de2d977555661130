#pragma once
// A main window as the program starts one: over settings loaded from the store, held in the
// global that the preview still reads. And the window's named parts a person sees and uses:
// its actions, tool buttons, the check totals above the grid and the status text.
#include <memory>

#include "app/forms/MainUnit.h"
#include "settings/SettingsUnit.h"

#include <QAction>
#include <QLabel>
#include <QToolButton>
#include <QtGlobal>

namespace guitest {

// Closes the window `form` holds (it saves its settings), loads the settings anew and opens a
// new window over them.
inline void OpenMainForm(std::unique_ptr<TMainForm>& form) {
  form.reset();
  Settings = std::make_unique<TSettings>();
  form = std::make_unique<TMainForm>(*Settings);
}

// The child of `form` with the object name `name`; the test program stops when there is none.
template <class T>
T* Child(const QObject& form, const char* name) {
  T* child = form.findChild<T*>(QString::fromLatin1(name));
  if (!child) qFatal("The window has no %s named %s", T::staticMetaObject.className(), name);
  return child;
}

// A command of the menu and the tool bar: "ActionNewScan", "ActionSaveProject"...
inline QAction* Action(const TMainForm& form, const char* name) { return Child<QAction>(form, name); }
// "PauseToolButton", "FilterToolButton", "AutoCheckToolButton"...
inline QToolButton* ToolButton(const TMainForm& form, const char* name) { return Child<QToolButton>(form, name); }
// The check totals above the grid.
inline QLabel* CheckTotals(const TMainForm& form) { return Child<QLabel>(form, "DupListPanel"); }
// The first field of the status bar.
inline QLabel* StatusLabel(const TMainForm& form) { return Child<QLabel>(form, "StatusPanel0"); }

}  // namespace guitest
