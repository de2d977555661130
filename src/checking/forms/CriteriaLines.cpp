/*
 * Builds a criteria form whose optional parts depend on a TCriteriaLayout. It holds a folder list
 * with folder name words, an extension check list, size and date lines, and file name words.
 * TCriteriaLines creates its widgets once in the constructor. Load copies a TFileCriteria into the
 * widgets, and Criteria reads them back into a new one. UpdateLines keeps each line's inputs
 * enabled only while its check box is on. Helpers build the single widgets, convert between the
 * stored double times and QDateTime, and add and remove list items. Optional widgets that the
 * layout does not ask for are tested for null wherever they are used.
 */
#include "checking/forms/CriteriaLines.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <array>
#include <initializer_list>

#include "platform/DelimitedText.h"
#include "platform/FileTime.h"
#include "platform/TextCompare.h"
#include "widgets/MsgBoxes.h"

namespace {

// Gives every item whose text is wider than the list a tool tip with its full text.
void UpdateItemTips(QListWidget* list) {
  // The 8-pixel margin below the viewport width means a text that nearly fills the row also gets a
  // tip.
  const int room = list->viewport()->width();
  const QFontMetrics metrics(list->font());
  for (int i = 0; i < list->count(); ++i) {
    QListWidgetItem* item = list->item(i);
    const bool wide = metrics.horizontalAdvance(item->text()) > room - 8;
    // An empty tip clears one left over from a narrower list.
    item->setToolTip(wide ? item->text() : QString());
  }
}

}  // namespace

QDateTime DateTimeToQDateTime(double dateTime) {
  TSystemTime st;
  // A stored time that does not convert is shown as the current time instead of failing.
  if (!DateTimeToSystemTime(dateTime, st)) return QDateTime::currentDateTime();
  return QDateTime(QDate(st.Year, st.Month, st.Day),
                   QTime(st.Hour, st.Minute, st.Second, st.Milliseconds));
}

double QDateTimeToDateTime(const QDateTime& dateTime) {
  const QDate d = dateTime.date();
  const QTime t = dateTime.time();
  TSystemTime st;
  st.Year = static_cast<std::uint16_t>(d.year());
  st.Month = static_cast<std::uint16_t>(d.month());
  st.Day = static_cast<std::uint16_t>(d.day());
  st.Hour = static_cast<std::uint16_t>(t.hour());
  st.Minute = static_cast<std::uint16_t>(t.minute());
  st.Second = static_cast<std::uint16_t>(t.second());
  st.Milliseconds = static_cast<std::uint16_t>(t.msec());
  double result = 0;
  // When the fields cannot be converted, the current time is stored instead.
  return SystemTimeToDateTime(st, result) ? result : NowDateTime();
}

QPushButton* NewButton(const QString& objectName, const QString& caption, QWidget* parent) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(objectName);
  // Turning off auto-default keeps a focused button from becoming the dialog's default, so Enter
  // does not press it.
  button->setAutoDefault(false);
  return button;
}

bool AddFolderItem(QListWidget* list, const QString& folder) {
  if (folder.isEmpty()) return false;
  QString entry = folder;
  // The trailing '/' is added before the duplicate test, so "/a" and "/a/" count as the same
  // folder. The test is case-sensitive.
  if (!entry.endsWith(QLatin1Char('/'))) entry += QLatin1Char('/');
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->text() == entry) return false;
  list->addItem(entry);
  UpdateItemTips(list);
  return true;
}

namespace {

// "Bytes", "KBytes", "MBytes".
QComboBox* NewSizeUnitList(const QString& objectName, QWidget* parent) {
  auto* list = new QComboBox(parent);
  list->setObjectName(objectName);
  list->addItems({QStringLiteral("Bytes"), QStringLiteral("KBytes"), QStringLiteral("MBytes")});
  return list;
}

// "Created", "Modified", "Accessed".
QComboBox* NewDateKindList(const QString& objectName, QWidget* parent) {
  auto* list = new QComboBox(parent);
  list->setObjectName(objectName);
  list->addItems({QStringLiteral("Created"), QStringLiteral("Modified"), QStringLiteral("Accessed")});
  return list;
}

// Whole numbers 0 .. 2147483647.
QSpinBox* NewSizeSpin(const QString& objectName, QWidget* parent) {
  auto* spin = new QSpinBox(parent);
  spin->setObjectName(objectName);
  // The top of the range is the largest int, the same bound ClampSize uses.
  spin->setRange(0, 2147483647);
  spin->setMinimumWidth(110);
  return spin;
}

// Date and time with a calendar pop-up.
QDateTimeEdit* NewDatePicker(const QString& objectName, QWidget* parent) {
  auto* edit = new QDateTimeEdit(parent);
  edit->setObjectName(objectName);
  edit->setCalendarPopup(true);
  edit->setDisplayFormat(QLocale().dateTimeFormat(QLocale::ShortFormat));
  edit->setMinimumDate(QDate(1601, 1, 1));
  edit->setMaximumDate(QDate(9999, 12, 31));
  edit->setMinimumWidth(190);
  return edit;
}

QCheckBox* NewCheck(const QString& objectName, const QString& caption, QWidget* parent) {
  auto* box = new QCheckBox(caption, parent);
  box->setObjectName(objectName);
  return box;
}

// A stored size as a spin box value and a stored unit or date kind as a list index (0..2;
// anything else is 0).
int ClampSize(std::int64_t value) {
  // Example: a stored 5000000000 shows as 2147483647, and -1 shows as 0.
  return static_cast<int>(value < 0 ? 0 : value > 2147483647 ? 2147483647 : value);
}

// Example: a stored kind of 7 selects index 0, the first entry.
int KindIndex(std::uint8_t kind) { return kind <= 2 ? kind : 0; }

// "Modified before:" / "Accessed after:" for date kind 0..2.
QString DateKindCaption(int kind, bool before) {
  static const char* const kinds[] = {"Created", "Modified", "Accessed"};
  // A kind outside 0..2, such as -1 from a list with no current item, falls back to "Created".
  const QString text = QLatin1String(kinds[kind >= 0 && kind <= 2 ? kind : 0]);
  return before ? QStringLiteral("%1 before:").arg(text) : QStringLiteral("%1 after:").arg(text);
}

QLabel* Hint(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  // Disabled so that it is drawn greyed as a hint.
  label->setEnabled(false);
  return label;
}

// Enter in the edit runs the action and goes no further (the dialog's default button does
// not fire): Enter in an extension edit adds the extension.
class TEnterFilter final : public QObject {
public:
  TEnterFilter(QObject* parent, std::function<void()> action)
      : QObject(parent), action_(std::move(action)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        action_();
        // Returning true consumes the key press, so neither the edit nor the dialog sees it.
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }

private:
  std::function<void()> action_;
};

void OnEnterKey(QLineEdit* edit, std::function<void()> action) {
  // The filter is a child of the edit and is destroyed with it.
  edit->installEventFilter(new TEnterFilter(edit, std::move(action)));
}

// The text of the extension edit as a list entry: trimmed; ".ext" -> "*.ext"; "ext" ->
// "*.ext"; anything starting with "*" stays as it is.
QString CompleteExtension(const QString& text) {
  QString entry = text.trimmed();
  // Example: " jpg " becomes "*.jpg", ".png" becomes "*.png", and "*.t*" stays. An empty text
  // becomes "*.", which AddExtensionItem refuses as too short.
  if (entry.startsWith(QLatin1Char('.')))
    entry.prepend(QLatin1Char('*'));
  else if (!entry.startsWith(QLatin1Char('*')))
    entry.prepend(QStringLiteral("*."));
  return entry;
}

// Adds entry as a checked item when it is at least 3 characters long, begins with "*." and
// is not listed yet (compared without regard to case). True when added.
bool AddExtensionItem(QListWidget* list, const QString& entry) {
  // Example: "*.a" is the shortest entry accepted, and "*.JPG" is refused when "*.jpg" is already
  // listed.
  if (entry.size() < 3 || !entry.startsWith(QStringLiteral("*."))) return false;
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->text().compare(entry, Qt::CaseInsensitive) == 0) return false;
  auto* item = new QListWidgetItem(entry, list);
  // Each item gets its own check box, and only items left checked are returned by
  // CheckedExtensions.
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setCheckState(Qt::Checked);
  return true;
}

// Fills the list with the entries, every item checked (empty entries are skipped).
void FillExtensionList(QListWidget* list, const std::vector<std::u16string>& entries) {
  list->clear();
  for (const auto& e : entries) {
    if (e.empty()) continue;
    // Unlike AddExtensionItem, loaded entries are not tested for their form or for duplicates.
    auto* item = new QListWidgetItem(Q(e), list);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Checked);
  }
}

// The checked items joined by '|' (no trailing bar).
std::u16string CheckedExtensions(const QListWidget* list) {
  std::vector<std::u16string> items;
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->checkState() == Qt::Checked) items.push_back(U16(list->item(i)->text()));
  return JoinDelimitedText(items, u'|');
}

std::vector<std::u16string> FolderItems(const QListWidget* list) {
  std::vector<std::u16string> folders;
  // Returns every item in list order, each with the trailing '/' that AddFolderItem gave it.
  for (int i = 0; i < list->count(); ++i) folders.push_back(U16(list->item(i)->text()));
  return folders;
}

// Deletes the selected items from the last to the first, then selects the item at the
// position of the last one deleted, or the new last item when that position is past the end.
void RemoveSelectedItems(QListWidget* list) {
  int last = -1;
  // Walking backward keeps the indices of the items not yet visited valid while others are taken
  // out.
  for (int i = list->count() - 1; i >= 0; --i)
    if (list->item(i)->isSelected()) {
      // takeItem removes the item from the list and hands it over, and delete frees it.
      delete list->takeItem(i);
      last = i;
    }
  // Example: with rows 1 and 3 of 5 selected, both go, last ends as 1, and row 1 (formerly row 2)
  // is selected. When the deleted rows were the last ones, the new last row is selected.
  if (last < 0 || list->count() == 0) return;
  list->clearSelection();
  const int row = last < list->count() ? last : list->count() - 1;
  list->setCurrentRow(row);
  list->item(row)->setSelected(true);
}

}  // namespace

TDeleteKeyList::TDeleteKeyList(const QString& objectName, QWidget* parent) : QListWidget(parent) {
  setObjectName(objectName);
}

void TDeleteKeyList::keyPressEvent(QKeyEvent* event) {
  // Only a plain Delete is handled here. Delete with any modifier goes to the base handling.
  if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
    if (!selectedItems().isEmpty()) emit DeletePressed();
    // The key is accepted even with nothing selected, so it does not reach the parent widget.
    event->accept();
    return;
  }
  QListWidget::keyPressEvent(event);
}

void TDeleteKeyList::resizeEvent(QResizeEvent* event) {
  QListWidget::resizeEvent(event);
  // Item widths are compared again against the new viewport width.
  UpdateItemTips(this);
}


void OnToggled(QObject* context, QCheckBox* box, std::function<void(bool)> write) {
  // Passing context ties the connection to it, so the connection ends when context is destroyed.
  QObject::connect(box, &QCheckBox::toggled, context, std::move(write));
}

void OnValue(QObject* context, QSpinBox* spin, std::function<void(int)> write) {
  QObject::connect(spin, &QSpinBox::valueChanged, context, std::move(write));
}

void OnIndex(QObject* context, QComboBox* list, std::function<void(std::uint8_t)> write) {
  QObject::connect(list, &QComboBox::currentIndexChanged, context,
                   [write = std::move(write)](int i) { write(static_cast<std::uint8_t>(i < 0 ? 0 : i)); });
}

void OnDate(QObject* context, QDateTimeEdit* edit, std::function<void(double)> write) {
  QObject::connect(edit, &QDateTimeEdit::dateTimeChanged, context,
                   [write = std::move(write)](const QDateTime& dt) { write(QDateTimeToDateTime(dt)); });
}

TCriteriaLines::TCriteriaLines(const TCriteriaLayout& layout, std::u16string& lastFolder,
                               QWidget* parent)
    : QWidget(parent), completeExtensions_(layout.CompleteExtensions), lastFolder_(lastFolder) {
  setObjectName(QStringLiteral("CriteriaLines"));
  auto* left = new QVBoxLayout;
  // Without a FoldersTitle no folder box is built, and every later use of the folder widgets tests
  // them for null.
  if (!layout.FoldersTitle.isEmpty()) left->addWidget(NewFoldersBox(layout), 1);
  left->addWidget(NewExtensionsBox(layout), 1);
  auto* top = new QHBoxLayout(this);
  top->setContentsMargins(0, 0, 0, 0);
  top->addLayout(left, 1);
  top->addWidget(NewFilesBox(layout), 1);

  // FolderNamesCheck exists only when the layout asks for folder words, hence the test inside the
  // loop.
  for (QCheckBox* box : {SmallerCheck, BiggerCheck, OlderCheck, NewerCheck, NamesCheck, FolderNamesCheck})
    if (box) connect(box, &QCheckBox::toggled, this, &TCriteriaLines::UpdateLines);
  // A date-kind change renews the older and newer check captions through UpdateLines.
  for (QComboBox* list : {OlderKind, NewerKind})
    connect(list, &QComboBox::currentIndexChanged, this, &TCriteriaLines::UpdateLines);
  connect(AddButton, &QPushButton::clicked, this, &TCriteriaLines::AddExtension);
  // Enter in the extension edit adds the extension, just as the Add button does.
  OnEnterKey(ExtEdit, [this] { AddExtension(); });
  connect(ExtCheckListBox, &TDeleteKeyList::DeletePressed, this,
          [this] { RemoveSelectedItems(ExtCheckListBox); });
  if (FoldersListBox) {
    connect(AddFolderButton, &QPushButton::clicked, this, &TCriteriaLines::AddFolder);
    connect(RemoveFolderButton, &QPushButton::clicked, this, [this] { RemoveSelectedItems(FoldersListBox); });
    connect(FoldersListBox, &TDeleteKeyList::DeletePressed, this,
            [this] { RemoveSelectedItems(FoldersListBox); });
  }
  // Sets the enabled states and captions for the widgets' first values.
  UpdateLines();
}

QWidget* TCriteriaLines::NewFoldersBox(const TCriteriaLayout& layout) {
  auto* box = new QGroupBox(layout.FoldersTitle, this);
  FoldersListBox = new TDeleteKeyList(QStringLiteral("FoldersListBox"), box);
  // Extended selection lets several folders be removed at once.
  FoldersListBox->setSelectionMode(QAbstractItemView::ExtendedSelection);
  FoldersListBox->setMinimumSize(300, 110);
  AddFolderButton = NewButton(QStringLiteral("AddFolderButton"), QStringLiteral("Add"), box);
  RemoveFolderButton = NewButton(QStringLiteral("RemoveFolderButton"), QStringLiteral("Remove"), box);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(AddFolderButton);
  buttons->addWidget(RemoveFolderButton);
  buttons->addStretch(1);
  auto* list = new QHBoxLayout;
  list->addWidget(FoldersListBox, 1);
  list->addLayout(buttons);
  auto* column = new QVBoxLayout(box);
  column->addLayout(list, 1);
  // Folder name words are built only when the layout asks for them. Otherwise FolderNamesCheck and
  // FolderWordsEdit are not created.
  if (layout.FolderWords) {
    FolderNamesCheck = NewCheck(QStringLiteral("DoNotMarkFolderNames"),
                                QStringLiteral("Names containing (separate with | )"), box);
    FolderWordsEdit = new QLineEdit(box);
    FolderWordsEdit->setObjectName(QStringLiteral("ExcludeFolderNameWords"));
    column->addWidget(FolderNamesCheck);
    column->addWidget(FolderWordsEdit);
    column->addWidget(Hint(QStringLiteral("Supports wildcards, e.g. DSC???? or DSC*"), box));
  }
  return box;
}

QWidget* TCriteriaLines::NewExtensionsBox(const TCriteriaLayout& layout) {
  auto* box = new QGroupBox(layout.ExtensionsTitle, this);
  ExtCheckListBox = new TDeleteKeyList(QStringLiteral("ExtCheckListBox"), box);
  ExtEdit = new QLineEdit(box);
  ExtEdit->setObjectName(QStringLiteral("ExtEdit"));
  AddButton = NewButton(QStringLiteral("AddButton"), QStringLiteral("Add"), box);
  auto* row = new QHBoxLayout;
  row->addWidget(ExtEdit, 1);
  row->addWidget(AddButton);
  auto* column = new QVBoxLayout(box);
  column->addWidget(ExtCheckListBox, 1);
  column->addWidget(new QLabel(QStringLiteral("Extension (in format *.ext): "), box));
  column->addLayout(row);
  return box;
}

QWidget* TCriteriaLines::NewFilesBox(const TCriteriaLayout& layout) {
  auto* box = new QGroupBox(layout.FilesTitle, this);
  SmallerCheck = NewCheck(layout.SmallerCheckName, layout.SizeWord + QStringLiteral(" smaller than:"), box);
  SmallerFileSize = NewSizeSpin(QStringLiteral("SmallerFileSize"), box);
  SmallerFileSizeType = NewSizeUnitList(QStringLiteral("SmallerFileSizeType"), box);
  BiggerCheck = NewCheck(layout.BiggerCheckName, layout.SizeWord + QStringLiteral(" bigger than:"), box);
  BiggerFileSize = NewSizeSpin(QStringLiteral("BiggerFileSize"), box);
  BiggerFileSizeType = NewSizeUnitList(QStringLiteral("BiggerFileSizeType"), box);
  OlderCheck = NewCheck(layout.OlderCheckName, DateKindCaption(0, true), box);
  OlderFilesDateTime = NewDatePicker(QStringLiteral("OlderFilesDateTime"), box);
  OlderKind = NewDateKindList(layout.OlderKindName, box);
  NewerCheck = NewCheck(layout.NewerCheckName, DateKindCaption(0, false), box);
  NewerFilesDateTime = NewDatePicker(QStringLiteral("NewerFilesDateTime"), box);
  NewerKind = NewDateKindList(layout.NewerKindName, box);
  NamesCheck = NewCheck(layout.NamesCheckName, layout.NamesCaption, box);
  FileWordsEdit = new QLineEdit(box);
  FileWordsEdit->setObjectName(QStringLiteral("ExcludeFileNameWords"));

  auto* grid = new QGridLayout(box);
  int row = 0;
  // Each line is a check box, a value and a unit or date-kind list, placed in columns 0, 1 and 2
  // of consecutive rows.
  const std::initializer_list<std::array<QWidget*, 3>> lines = {
      {SmallerCheck, SmallerFileSize, SmallerFileSizeType},
      {BiggerCheck, BiggerFileSize, BiggerFileSizeType},
      {OlderCheck, OlderFilesDateTime, OlderKind},
      {NewerCheck, NewerFilesDateTime, NewerKind}};
  for (const auto& line : lines) {
    for (int column = 0; column < 3; ++column) grid->addWidget(line[column], row, column);
    ++row;
  }
  // The names check, the words edit, the optional full path check and the hint each span all three
  // columns.
  grid->addWidget(NamesCheck, row++, 0, 1, 3);
  grid->addWidget(FileWordsEdit, row++, 0, 1, 3);
  if (layout.FullPathLine) {
    FullPathCheck = NewCheck(layout.FullPathName, QStringLiteral("Match full path"), box);
    grid->addWidget(FullPathCheck, row++, 0, 1, 3);
  }
  grid->addWidget(Hint(layout.NamesHint, box), row++, 0, 1, 3);
  // The empty row after the last widget takes the spare height, which keeps the lines at the top.
  grid->setRowStretch(row, 1);
  return box;
}

void TCriteriaLines::Load(const TFileCriteria& c, const std::u16string& fileWords,
                          const std::u16string& folderWords) {
  if (FoldersListBox) {
    FoldersListBox->clear();
    // AddFolderItem drops empty and duplicate folders and adds a trailing '/'.
    for (const auto& folder : c.Folders) AddFolderItem(FoldersListBox, Q(folder));
  }
  if (FolderNamesCheck) {
    FolderNamesCheck->setChecked(c.FolderNamesOn);
    FolderWordsEdit->setText(Q(folderWords));
  }
  // Every loaded extension starts checked.
  FillExtensionList(ExtCheckListBox, c.Extensions);
  SmallerCheck->setChecked(c.SmallerOn);
  // Stored values outside the widgets' ranges are clamped or reset to index 0, so the widgets
  // accept them.
  SmallerFileSize->setValue(ClampSize(c.SmallerSize));
  SmallerFileSizeType->setCurrentIndex(KindIndex(c.SmallerUnit));
  BiggerCheck->setChecked(c.BiggerOn);
  BiggerFileSize->setValue(ClampSize(c.BiggerSize));
  BiggerFileSizeType->setCurrentIndex(KindIndex(c.BiggerUnit));
  OlderCheck->setChecked(c.OlderOn);
  OlderFilesDateTime->setDateTime(DateTimeToQDateTime(c.OlderDate));
  OlderKind->setCurrentIndex(KindIndex(c.OlderDateKind));
  NewerCheck->setChecked(c.NewerOn);
  NewerFilesDateTime->setDateTime(DateTimeToQDateTime(c.NewerDate));
  NewerKind->setCurrentIndex(KindIndex(c.NewerDateKind));
  NamesCheck->setChecked(c.FileNamesOn);
  FileWordsEdit->setText(Q(fileWords));
  if (FullPathCheck) FullPathCheck->setChecked(c.MatchFullPath);
  // Signals fire only for values that actually changed, so the enabled states and captions are
  // refreshed once here.
  UpdateLines();
}

TFileCriteria TCriteriaLines::Criteria() const {
  TFileCriteria c;
  c.Folders = Folders();
  // An absent optional widget gives false.
  c.FolderNamesOn = FolderNamesCheck && FolderNamesCheck->isChecked();
  // Words are read even when their check box is off, and the On flag is stored beside them.
  c.FolderWords = SplitDelimitedText(FolderWordsText(), u'|');
  // Only checked extension items are stored; unchecked ones are dropped here.
  c.Extensions = SplitDelimitedText(ExtensionsText(), u'|');
  c.SmallerOn = SmallerCheck->isChecked();
  // The spin value is stored with its unit index beside it, without any conversion to bytes.
  c.SmallerSize = SmallerFileSize->value();
  c.SmallerUnit = static_cast<std::uint8_t>(SmallerFileSizeType->currentIndex());
  c.BiggerOn = BiggerCheck->isChecked();
  c.BiggerSize = BiggerFileSize->value();
  c.BiggerUnit = static_cast<std::uint8_t>(BiggerFileSizeType->currentIndex());
  c.OlderOn = OlderCheck->isChecked();
  c.OlderDate = QDateTimeToDateTime(OlderFilesDateTime->dateTime());
  c.OlderDateKind = static_cast<std::uint8_t>(OlderKind->currentIndex());
  c.NewerOn = NewerCheck->isChecked();
  c.NewerDate = QDateTimeToDateTime(NewerFilesDateTime->dateTime());
  c.NewerDateKind = static_cast<std::uint8_t>(NewerKind->currentIndex());
  c.FileNamesOn = NamesCheck->isChecked();
  c.FileWords = SplitDelimitedText(FileWordsText(), u'|');
  c.MatchFullPath = FullPathCheck && FullPathCheck->isChecked();
  return c;
}

std::u16string TCriteriaLines::ExtensionsText() const { return CheckedExtensions(ExtCheckListBox); }

// The text is trimmed here and split on '|' by Criteria.
std::u16string TCriteriaLines::FileWordsText() const { return TrimText(U16(FileWordsEdit->text())); }

std::u16string TCriteriaLines::FolderWordsText() const {
  return FolderWordsEdit ? TrimText(U16(FolderWordsEdit->text())) : std::u16string();
}

std::vector<std::u16string> TCriteriaLines::Folders() const {
  return FoldersListBox ? FolderItems(FoldersListBox) : std::vector<std::u16string>();
}

void TCriteriaLines::UpdateLines() {
  // A line's inputs follow its check box. Parts that were not created, such as an absent
  // FullPathCheck, are skipped.
  const auto enable = [](QCheckBox* box, std::initializer_list<QWidget*> parts) {
    for (QWidget* part : parts)
      if (part) part->setEnabled(box->isChecked());
  };
  enable(SmallerCheck, {SmallerFileSize, SmallerFileSizeType});
  enable(BiggerCheck, {BiggerFileSize, BiggerFileSizeType});
  enable(OlderCheck, {OlderFilesDateTime, OlderKind});
  enable(NewerCheck, {NewerFilesDateTime, NewerKind});
  enable(NamesCheck, {FileWordsEdit, FullPathCheck});
  if (FolderNamesCheck) enable(FolderNamesCheck, {FolderWordsEdit});
  // The captions follow the chosen kind; for example, kind 1 gives "Modified before:".
  OlderCheck->setText(DateKindCaption(OlderKind->currentIndex(), true));
  NewerCheck->setText(DateKindCaption(NewerKind->currentIndex(), false));
}

void TCriteriaLines::AddExtension() {
  // The filter takes the entry as typed; the exclusions and the quick check complete it.
  const QString typed = ExtEdit->text();
  // Without completion, " *.JPG " is added as "*.JPG", and text without a leading "*." is refused.
  // The edit keeps its text after adding.
  AddExtensionItem(ExtCheckListBox, completeExtensions_ ? CompleteExtension(typed) : typed.trimmed());
}

void TCriteriaLines::AddFolder() {
  QString start = Q(lastFolder_);
  // The last browsed folder is the start when it still exists. Otherwise the current folder item
  // is used, or nothing at all.
  if (start.isEmpty() || !QDir(start).exists())
    start = FoldersListBox->currentItem() ? FoldersListBox->currentItem()->text() : QString();
  const QString folder = BrowseForFolder(QStringLiteral("Select a folder"), start, this);
  // An empty result changes nothing, not even lastFolder_.
  if (folder.isEmpty()) return;
  AddFolderItem(FoldersListBox, folder);
  // The folder is stored even when it was already listed, so the next browse starts there.
  lastFolder_ = U16(folder);
}
