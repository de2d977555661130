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

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLineEdit;
class QPushButton;
class QSpinBox;
class TDeleteKeyList;
class TSettings;

class TExcludeForm final : public QDialog {
  Q_OBJECT

public:
  explicit TExcludeForm(TSettings& settings, QWidget* parent = nullptr);
  ~TExcludeForm() override;

  TDeleteKeyList* ExtCheckListBox = nullptr;
  QLineEdit* ExtEdit = nullptr;
  QPushButton* AddButton = nullptr;
  QCheckBox* DoNotMarkSmallerFileSize = nullptr;
  QSpinBox* SmallerFileSize = nullptr;
  QComboBox* SmallerFileSizeType = nullptr;
  QCheckBox* DoNotMarkBiggerFileSize = nullptr;
  QSpinBox* BiggerFileSize = nullptr;
  QComboBox* BiggerFileSizeType = nullptr;
  QCheckBox* DoNotMarkOlderFiles = nullptr;
  QDateTimeEdit* OlderFilesDateTime = nullptr;
  QComboBox* ExcludeDateOlderType = nullptr;
  QCheckBox* DoNotMarkNewerFiles = nullptr;
  QDateTimeEdit* NewerFilesDateTime = nullptr;
  QComboBox* ExcludeDateNewerType = nullptr;
  QCheckBox* DoNotMarkFileNames = nullptr;
  QLineEdit* ExcludeFileNameWords = nullptr;
  QCheckBox* DoNotMarkFolders = nullptr;
  QPushButton* OKButton = nullptr;
  QPushButton* CancelButton = nullptr;

private:
  void FormShow();
  void UpdateLines();
  void AddButtonClick();
  void OKButtonClick();

  TSettings& settings_;
};
