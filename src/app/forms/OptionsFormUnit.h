#pragma once
// TOptionsForm, "Options": the program options on the page "General" and the visible grid
// columns on the page "Columns". "OK" stores every control into the settings (the column
// boxes set or clear bits 1 to 8 of "Columns"; the other bits stay) and saves them; "Cancel"
// and Esc change nothing.
//
//   TOptionsForm form(*Settings, mainWindow);
//   if (ExecModal(form) == QDialog::Accepted) { ApplyColumnVisibility(); repaint the grid; }
#include <QDialog>

#include <array>
#include <cstdint>

class QCheckBox;
class QComboBox;
class QPushButton;
class QTabWidget;
class TFingerprintCacheBox;
class TSettings;

// "Columns" with bit k (k = 1 .. 8) set exactly when visible[k - 1]; every other bit as it was.
std::int32_t ColumnsWithVisibleBits(std::int32_t columns, const std::array<bool, 8>& visible);

class TOptionsForm final : public QDialog {
  Q_OBJECT

public:
  explicit TOptionsForm(TSettings& settings, QWidget* parent = nullptr);
  ~TOptionsForm() override;

  QTabWidget* PageControl = nullptr;
  QComboBox* PriorityComboBox = nullptr;
  QCheckBox* MinimizeToTray = nullptr;
  QCheckBox* LoadLastProject = nullptr;
  QCheckBox* ProtectSysFiles = nullptr;
  QCheckBox* SkipZeroFiles = nullptr;
  QCheckBox* EnableLog = nullptr;
  QCheckBox* ShowUserCheckedColor = nullptr;
  QCheckBox* ShowUserCheckedBold = nullptr;
  QCheckBox* RemoveSingleFileGroups = nullptr;
  QCheckBox* DelWholeGroupWarning = nullptr;
  QCheckBox* PreviewOfficeFiles = nullptr;
  TFingerprintCacheBox* CacheBox = nullptr;  // "Remember file fingerprints", "Empty cache"
  // Bits 1 .. 8 of "Columns", in order.
  std::array<QCheckBox*, 8> ColumnBoxes{};
  QCheckBox* PreserveGroupOrder = nullptr;
  QPushButton* OKButton = nullptr;
  QPushButton* CancelButton = nullptr;

private:
  void FormShow();
  void OKButtonClick();

  TSettings& settings_;
};
