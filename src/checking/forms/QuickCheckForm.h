#pragma once
// TQuickCheckForm, "Quick Check/Uncheck": three commands on every file of the result and three
// commands on the files that meet the criteria of the dialog. The criteria are settings: the
// lines write theirs at once, the lists and the word edit are stored when the dialog closes.
// The commands act on the main window's result through TQuickCheckHost.
//
//   TQuickCheckForm form(*Settings, mainWindow /* a TQuickCheckHost */);
//   ExecModal(form);
#include <QDialog>

#include <cstdint>

#include "checking/QuickCheckUnit.h"

class QPushButton;
class TCriteriaLines;
class TSettings;

// What the dialog needs from the window that shows the result.
class TQuickCheckHost {
public:
  virtual ~TQuickCheckHost() = default;
  // "Check All": every row gets check state 2 (the grid's "Check Selected" without a sender).
  virtual void QuickCheckAll() = 0;
  // "Check All Except First in Group": CheckAllExceptFirstInGroup on the result, then the
  // rows are refilled as they are (no rule applied).
  virtual void QuickCheckAllExceptFirst() = 0;
  // "Uncheck All": as the window's "Uncheck All" button; its question belongs to `owner`.
  virtual void QuickUncheckAll(QWidget* owner) = 0;
  // "Check" (state 2) and "Uncheck" (state 0): SetQuickCheckState on the result, then the
  // check cells, the summary and, when a state changed, the project's modified mark.
  virtual TQuickCheckCount QuickSetState(const TQuickCheckCriteria& criteria, std::uint8_t state) = 0;
  // "Select": selects exactly the rows whose file matches; returns their number.
  virtual std::int64_t QuickSelect(const TQuickCheckCriteria& criteria) = 0;
};

class TQuickCheckForm final : public QDialog {
  Q_OBJECT

public:
  TQuickCheckForm(TSettings& settings, TQuickCheckHost& host, QWidget* parent = nullptr);
  ~TQuickCheckForm() override;

  // The criteria as the dialog shows them now.
  TQuickCheckCriteria Criteria() const;

  TCriteriaLines* Lines = nullptr;  // folders, extensions and the "Files" box
  QPushButton* CheckAllButton = nullptr;
  QPushButton* CheckAllExceptFirstButton = nullptr;
  QPushButton* UncheckAllButton = nullptr;
  QPushButton* CheckButton = nullptr;
  QPushButton* UncheckButton = nullptr;
  QPushButton* SelectButton = nullptr;
  QPushButton* CloseButton = nullptr;

  void done(int result) override;  // stores the lists and words, then saves the settings

private:
  void StoreOnClose();
  void CriteriaCommand(int command);  // 0 check, 1 uncheck, 2 select

  TSettings& settings_;
  TQuickCheckHost& host_;
};
