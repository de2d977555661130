#pragma once
// TExcludeForm, "Exclude Files From Auto Check": the extensions, sizes, dates and name words
// that auto-check never checks. Every line writes its setting at once (kept also after
// Cancel, saved with the next save of the settings); "OK" stores the extension list and the
// name words and saves the settings.
//
//   TExcludeForm form(*Settings, mainWindow);
//   ExecModal(form);          // the result is not examined
//   then update the "Exclude is ON/OFF" button from AnyExclusionActive(...)
#include <QDialog>

class QPushButton;
class TCriteriaLines;
class TSettings;

class TExcludeForm final : public QDialog {
  Q_OBJECT

public:
  explicit TExcludeForm(TSettings& settings, QWidget* parent = nullptr);
  ~TExcludeForm() override;

  TCriteriaLines* Lines = nullptr;  // extensions and the "Do not auto check files" box
  QPushButton* OKButton = nullptr;
  QPushButton* CancelButton = nullptr;

private:
  void OKButtonClick();

  TSettings& settings_;
};
