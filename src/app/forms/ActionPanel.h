#pragma once
// The auto-check and perform box under the results grid: the auto-check rule with its date
// kind, the Autocheck, Exclusions and "Uncheck All" buttons, the action to perform, the target
// folder of a move or copy with its two options, and the Perform button. It keeps the settings
// in step with its controls and opens the exclusions dialog itself; the window learns of a
// click on Autocheck, "Uncheck All" or Perform through signals.
#include <QGroupBox>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class TSettings;

class TActionPanel final : public QGroupBox {
  Q_OBJECT
public:
  TActionPanel(TSettings& settings, QWidget* parent = nullptr);

  // The scan's method changed: a size rule gives way to the dates in the binary method.
  void ScanMethodChanged(int method);
  // The caption of an action of the list ("Delete Checked Files").
  QString ActionName(int action) const;
  // The target folder of a move or copy, as typed.
  QString TargetFolder() const;
  // The folder chooser for the target folder, starting at the one typed when it exists.
  void ChooseTargetFolder();
  // Perform takes clicks only with a result on display and no scan running.
  void EnablePerform(bool enable);

  // The controls, for tests.
  QComboBox* AutoCheckCombo() const { return autoCheckCombo_; }
  QComboBox* DateType() const { return dateType_; }
  QPushButton* AutoCheckButton() const { return autoCheckButton_; }
  QPushButton* AutoAdvancedButton() const { return exclusionsButton_; }
  QPushButton* ClearButton() const { return clearButton_; }
  QComboBox* PerformActionComboBox() const { return performAction_; }
  QLineEdit* MoveToFolder() const { return moveToFolder_; }
  QCheckBox* KeepFolderStructure() const { return keepFolderStructure_; }
  QCheckBox* DeleteEmptyFolders() const { return deleteEmptyFolders_; }
  QPushButton* PerformActionButton() const { return performButton_; }

signals:
  // "Autocheck": the rule is to be applied to the result (the settings hold it already).
  void AutoCheckClicked();
  void UncheckAllClicked();
  void PerformClicked();

private:
  void CreateControls();
  void LoadFromSettings();
  void ConnectControls();
  void AutoCheckComboChange();
  void UpdateExcludeButton();
  void ExclusionsClick();

  TSettings& settings_;
  int lastAutoCheckType_ = -1;  // the rule before a refused choice
  QComboBox* autoCheckCombo_ = nullptr;
  QComboBox* dateType_ = nullptr;
  QPushButton* autoCheckButton_ = nullptr;
  QPushButton* exclusionsButton_ = nullptr;
  QPushButton* clearButton_ = nullptr;
  QComboBox* performAction_ = nullptr;
  QLineEdit* moveToFolder_ = nullptr;
  QCheckBox* keepFolderStructure_ = nullptr;
  QCheckBox* deleteEmptyFolders_ = nullptr;
  QPushButton* performButton_ = nullptr;
};
