#pragma once
// Building blocks shared by the exclusions, quick check and scan filter dialogs: the size and
// date lines (check box + value + unit or date kind), the extension check list and the folder
// list with their add and remove rules, and the date-time conversion between the settings'
// day-count values and Qt.
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QString>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <tuple>
#include <vector>

class QGridLayout;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class TDeleteKeyList;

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
// A push button that never becomes the default button.
QPushButton* NewButton(const QString& objectName, const QString& caption, QWidget* parent);

// A stored size as a spin box value (0 .. 2147483647) and a stored unit or date kind as a list
// index (0..2; anything else is 0).
int ClampSize(std::int64_t value);
int KindIndex(std::uint8_t kind);

// Puts the criteria lines (check box, value, unit or date kind) into the grid, one row each,
// from row 0; returns the first free row.
int AddCriteriaLines(QGridLayout* grid,
                     std::initializer_list<std::tuple<QWidget*, QWidget*, QWidget*>> lines);

// The extension group box: the check list, "Extension (in format *.ext): " and the edit with
// its "Add" button (a button that never becomes the default button).
QGroupBox* NewExtensionBox(const QString& title, QWidget* parent, TDeleteKeyList*& list,
                           QLineEdit*& edit, QPushButton*& addButton);
// The column of a folder list's "Add" and "Remove" buttons.
QVBoxLayout* NewFolderButtons(QPushButton* addButton, QPushButton* removeButton);
// Asks for a folder (starting in lastFolder, else at the list's current item), adds it to the
// list and remembers it in lastFolder.
void BrowseAndAddFolder(QListWidget* list, std::u16string& lastFolder, QWidget* parent);

// Binds a control to a settings member: every change of the control writes the member at
// once; check boxes and lists then run `changed` (the dialog updates its lines).
template <class S>
void BindCheck(QObject* context, QCheckBox* box, S& settings, bool S::*member,
               std::function<void()> changed) {
  QObject::connect(box, &QCheckBox::toggled, context,
                   [&settings, member, changed = std::move(changed)](bool on) {
                     settings.*member = on;
                     changed();
                   });
}
template <class S, class N>
void BindSpin(QObject* context, QSpinBox* spin, S& settings, N S::*member) {
  QObject::connect(spin, &QSpinBox::valueChanged, context,
                   [&settings, member](int v) { settings.*member = v; });
}
template <class S>
void BindList(QObject* context, QComboBox* list, S& settings, std::uint8_t S::*member,
              std::function<void()> changed) {
  QObject::connect(list, &QComboBox::currentIndexChanged, context,
                   [&settings, member, changed = std::move(changed)](int i) {
                     settings.*member = static_cast<std::uint8_t>(i < 0 ? 0 : i);
                     changed();
                   });
}
template <class S>
void BindDate(QObject* context, QDateTimeEdit* edit, S& settings, double S::*member) {
  QObject::connect(edit, &QDateTimeEdit::dateTimeChanged, context,
                   [&settings, member](const QDateTime& dt) {
                     settings.*member = QDateTimeToDateTime(dt);
                   });
}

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
