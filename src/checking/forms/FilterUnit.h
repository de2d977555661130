#pragma once
// TFilterForm, "Filter Files And Folders": edits the scan filter (folders, folder-name words,
// extensions, sizes, dates, file-name words, exclude or include-only). It opens with the
// values of the settings' TFilter; "OK" stores every field into the filter, keeps the filter
// switched on and saves the settings; "Reset" puts every field back to the filter's default
// (stored only by a later "OK"). "Cancel", Esc and the title bar leave the filter untouched
// and end with Rejected: the caller then switches the filter off and puts its button up.
//
//   settings.Filter->Enabled = !settings.Filter->Enabled;
//   if (settings.Filter->Enabled) {
//     TFilterForm form(settings, mainWindow);
//     if (ExecModal(form) != QDialog::Accepted) settings.Filter->Enabled = false;
//   }
#include <QDialog>

class QPushButton;
class QRadioButton;
class TCriteriaLines;
class TFilter;
class TSettings;

class TFilterForm final : public QDialog {
  Q_OBJECT

public:
  explicit TFilterForm(TSettings& settings, QWidget* parent = nullptr);
  ~TFilterForm() override;

  TCriteriaLines* Lines = nullptr;  // folders, extensions and the "Files" box
  QRadioButton* ExcludeRadioButton = nullptr;
  QRadioButton* IncludeRadioButton = nullptr;
  QPushButton* OKButton = nullptr;
  QPushButton* CancelButton = nullptr;
  QPushButton* ResetButton = nullptr;

private:
  void LoadFrom(const TFilter& filter);
  void StoreInto(TFilter& filter) const;
  void OKButtonClick();
  void ResetButtonClick();

  TSettings& settings_;
};
