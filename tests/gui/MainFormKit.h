#pragma once
// A main window as the program starts one: over settings loaded from the store, held in the
// global that the preview still reads.
#include <memory>

#include "app/forms/MainUnit.h"
#include "settings/SettingsUnit.h"

namespace guitest {

// Closes the window `form` holds (it saves its settings), loads the settings anew and opens a
// new window over them.
inline void OpenMainForm(std::unique_ptr<TMainForm>& form) {
  form.reset();
  Settings = std::make_unique<TSettings>();
  form = std::make_unique<TMainForm>(*Settings);
}

}  // namespace guitest
