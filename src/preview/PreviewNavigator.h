#pragma once
// What the preview window needs of the results grid: its rows, the selected row, and a way
// to move the selection and to redraw a row whose check state changed. The main window
// implements it over DupGrid; the tests implement it over a plain list of records.
class TDImage;

class TPreviewNavigator {
public:
  virtual ~TPreviewNavigator() = default;

  virtual int RowCount() const = 0;
  // The selected row, or -1 when none is.
  virtual int SelectedRow() const = 0;
  // Makes `row` the selected row. Selecting a row also moves the preview panel along (the
  // main window's selection handler).
  virtual void SelectRow(int row) = 0;
  // The file record of a row (null for a row without a file). Rows run over all groups.
  virtual TDImage* RowRecord(int row) const = 0;
  // The record of `row` got a new check state: redraw the row's check cell (ticked when the
  // state is not 0) and whatever shows the totals.
  virtual void RowCheckStateChanged(int row) = 0;
};
