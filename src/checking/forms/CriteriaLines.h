#pragma once
// Building blocks shared by the exclusions, quick check and scan filter dialogs: the size and
// date lines (check box + value + unit or date kind), the extension check list and the folder
// list with their add and remove rules, and the date-time conversion between the settings'
// day-count values and Qt.
#include <QDateTime>
#include <QListWidget>
#include <QString>

#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QLineEdit;
class QComboBox;
class QDateTimeEdit;
class QSpinBox;

inline QString Q(const std::u16string& text) { return QString::fromStdU16String(text); }
inline std::u16string U(const QString& text) { return text.toStdU16String(); }

// Local date-time (days since 1899-12-30, time of day as the fraction) <-> QDateTime.
QDateTime DateTimeToQDateTime(double dateTime);
double QDateTimeToDateTime(const QDateTime& dateTime);

// "Bytes", "KBytes", "MBytes".
QComboBox* NewSizeUnitList(const QString& objectName, QWidget* parent);
// "Created", "Modified", "Accessed".
QComboBox* NewDateKindList(const QString& objectName, QWidget* parent);
// Whole numbers 0 .. 2147483647.
QSpinBox* NewSizeSpin(const QString& objectName, QWidget* parent);
// Date and time with a calendar pop-up.
QDateTimeEdit* NewDatePicker(const QString& objectName, QWidget* parent);
QCheckBox* NewCheck(const QString& objectName, const QString& caption, QWidget* parent);

// "Modified before:" / "Accessed after:" for date kind 0..2.
QString DateKindCaption(int kind, bool before);

// A list that reports the Delete key (the extension and folder lists remove items with it).
class TDeleteKeyList final : public QListWidget {
  Q_OBJECT
public:
  explicit TDeleteKeyList(const QString& objectName, QWidget* parent = nullptr);
signals:
  void DeletePressed();
protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
};

// Enter in the edit runs `action` and goes no further (the dialog's default button does not
// fire): Enter in an extension edit adds the extension.
void OnEnterKey(QLineEdit* edit, std::function<void()> action);

// The text of the extension edit as a list entry: trimmed; ".ext" -> "*.ext"; "ext" ->
// "*.ext"; anything starting with "*" stays as it is.
QString CompleteExtension(const QString& text);
// Adds entry as a checked item when it is at least 3 characters long, begins with "*." and
// is not listed yet (compared without regard to case). True when added.
bool AddExtensionItem(QListWidget* list, const QString& entry);
// Fills the list with the entries, every item checked (empty entries are skipped).
void FillExtensionList(QListWidget* list, const std::vector<std::u16string>& entries);
// The checked items joined by '|' (no trailing bar).
std::u16string CheckedExtensions(const QListWidget* list);

// Adds a folder (with a trailing '/') unless the list holds it already (exact compare).
bool AddFolderItem(QListWidget* list, const QString& folder);
std::vector<std::u16string> FolderItems(const QListWidget* list);
// Deletes the selected items from the last to the first, then selects the item at the
// position of the last one deleted, or the new last item when that position is past the end.
void RemoveSelectedItems(QListWidget* list);
// Gives every item whose text is wider than the list a tool tip with its full text.
void UpdateItemTips(QListWidget* list);
