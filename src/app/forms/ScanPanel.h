#pragma once
// The scan panel of the main window: the comparison method, the similarity, what happens after
// the scan, the name and extension options, and the Start/Stop button. It keeps the settings'
// scan options in step with its controls; the window learns of a new method, of the extension
// switch a running scan reads, and of a click on the button through signals.
#include <QWidget>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGridLayout;
class QPushButton;
class TSettings;
struct TProjectSettings;

class TScanPanel final : public QWidget {
  Q_OBJECT
public:
  TScanPanel(TSettings& settings, QWidget* parent = nullptr);

  // The comparison method chosen (0 .. 5, see the methods of the scan) and its name.
  int Method() const;
  QString MethodName(int method) const;
  // The button reads "Stop Scan" while a scan runs, "Start Scan" otherwise.
  void SetScanning(bool scanning);
  // Every option follows `enable`; the button stays enabled, and the options that fit only
  // some methods stay off for the others.
  void EnableOptions(bool enable);
  // The scan options a project was saved with, into the controls and the settings.
  void ShowProjectSettings(const TProjectSettings& project);

  // The controls, for tests.
  QComboBox* CompareMethod() const { return compareMethod_; }
  QDoubleSpinBox* SimilaritySpinEdit() const { return similarity_; }
  QComboBox* AfterScan() const { return afterScan_; }
  QCheckBox* ScanEqualExtOnly() const { return scanEqualExtOnly_; }
  QCheckBox* DoNotCompareExt() const { return doNotCompareExt_; }
  QCheckBox* TreatCopyXAsSameName() const { return treatCopyX_; }
  QCheckBox* MatchRotatedImages() const { return matchRotated_; }
  QPushButton* ScanButton() const { return scanButton_; }

signals:
  // The user (or a project) chose another method; the settings hold it already.
  void MethodChanged(int method);
  // "Do not compare file extensions" was switched; a running names scan reads it live.
  void DoNotCompareExtChanged(bool on);
  void ScanClicked();

private:
  // A check box of the option rows, kept in step with a flag of the settings.
  QCheckBox* AddOption(const QString& caption, const char* name, bool TSettings::*flag);
  void CompareMethodChange();
  void UpdateCopyXOption();

  TSettings& settings_;
  QGridLayout* options_ = nullptr;
  int nextOptionRow_ = 0;
  QComboBox* compareMethod_ = nullptr;
  QDoubleSpinBox* similarity_ = nullptr;
  QComboBox* afterScan_ = nullptr;
  QCheckBox* scanEqualExtOnly_ = nullptr;
  QCheckBox* doNotCompareExt_ = nullptr;
  QCheckBox* treatCopyX_ = nullptr;
  QCheckBox* matchRotated_ = nullptr;
  QPushButton* scanButton_ = nullptr;
};
