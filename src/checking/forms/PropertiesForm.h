#pragma once
// TPropertiesForm: the program's own properties window for one file, shown when no file
// manager offers its properties dialog: path, size, the three times, permissions, owner and
// link count. Read once when the window is made.
#include <QDialog>

class QLabel;
class QPushButton;

class TPropertiesForm final : public QDialog {
  Q_OBJECT

public:
  explicit TPropertiesForm(const QString& path, QWidget* parent = nullptr);
  ~TPropertiesForm() override;

  // 0 when the file could be read, else the errno (the window then says why).
  int Error() const { return error_; }
  // The value shown for a field: "Name", "Folder", "Type", "Size", "Created", "Modified",
  // "Accessed", "Permissions", "Owner", "Group", "Links".
  QString Field(const QString& name) const;

  QPushButton* CloseButton = nullptr;

private:
  int error_ = 0;
};
