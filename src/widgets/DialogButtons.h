#pragma once
// The OK and Cancel buttons of a dialog, right-aligned in a row: OK is the default button,
// Cancel never takes Enter. The caller connects them and adds the row to its layout.
class QHBoxLayout;
class QPushButton;
class QWidget;

QHBoxLayout* NewOkCancelRow(QWidget* dialog, QPushButton*& ok, QPushButton*& cancel);
