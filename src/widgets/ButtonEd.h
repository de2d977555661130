#pragma once
// TButtonEdit: a line edit with a "..." button inside its right edge (e.g. the destination
// folder of move and copy). Typed text never runs under the button; disabling the edit
// disables the button with it.
#include <QLineEdit>

class QToolButton;

class TCustomButtonEdit : public QLineEdit {
  Q_OBJECT

public:
  explicit TCustomButtonEdit(QWidget* parent = nullptr);

  QToolButton* Button() const { return button_; }

signals:
  // OnButtonClick: the "..." button was clicked.
  void ButtonClicked();

protected:
  // Raises ButtonClicked, then gives the edit the focus.
  virtual void ButtonClick();
  void resizeEvent(QResizeEvent* event) override;

private:
  void PlaceButton();
  QToolButton* button_ = nullptr;
};

class TButtonEdit final : public TCustomButtonEdit {
  Q_OBJECT

public:
  using TCustomButtonEdit::TCustomButtonEdit;
};
