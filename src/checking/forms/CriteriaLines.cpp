#include "checking/forms/CriteriaLines.h"

#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/DelimitedText.h"
#include "platform/FileTime.h"
#include "widgets/MsgBoxes.h"

QDateTime DateTimeToQDateTime(double dateTime) {
  TSystemTime st;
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
  return SystemTimeToDateTime(st, result) ? result : NowDateTime();
}

QComboBox* NewSizeUnitList(const QString& objectName, QWidget* parent) {
  auto* list = new QComboBox(parent);
  list->setObjectName(objectName);
  list->addItems({QStringLiteral("Bytes"), QStringLiteral("KBytes"), QStringLiteral("MBytes")});
  return list;
}

QComboBox* NewDateKindList(const QString& objectName, QWidget* parent) {
  auto* list = new QComboBox(parent);
  list->setObjectName(objectName);
  list->addItems({QStringLiteral("Created"), QStringLiteral("Modified"), QStringLiteral("Accessed")});
  return list;
}

QSpinBox* NewSizeSpin(const QString& objectName, QWidget* parent) {
  auto* spin = new QSpinBox(parent);
  spin->setObjectName(objectName);
  spin->setRange(0, 2147483647);
  spin->setMinimumWidth(110);
  return spin;
}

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

QPushButton* NewButton(const QString& objectName, const QString& caption, QWidget* parent) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(objectName);
  button->setAutoDefault(false);
  return button;
}

int ClampSize(std::int64_t value) {
  return static_cast<int>(value < 0 ? 0 : value > 2147483647 ? 2147483647 : value);
}

int KindIndex(std::uint8_t kind) { return kind <= 2 ? kind : 0; }

int AddCriteriaLines(QGridLayout* grid,
                     std::initializer_list<std::tuple<QWidget*, QWidget*, QWidget*>> lines) {
  int row = 0;
  for (auto [check, value, unit] : lines) {
    grid->addWidget(check, row, 0);
    grid->addWidget(value, row, 1);
    grid->addWidget(unit, row, 2);
    ++row;
  }
  return row;
}

QGroupBox* NewExtensionBox(const QString& title, QWidget* parent, TDeleteKeyList*& list,
                           QLineEdit*& edit, QPushButton*& addButton) {
  auto* box = new QGroupBox(title, parent);
  list = new TDeleteKeyList(QStringLiteral("ExtCheckListBox"), box);
  edit = new QLineEdit(box);
  edit->setObjectName(QStringLiteral("ExtEdit"));
  addButton = NewButton(QStringLiteral("AddButton"), QStringLiteral("Add"), box);
  auto* row = new QHBoxLayout;
  row->addWidget(edit, 1);
  row->addWidget(addButton);
  auto* layout = new QVBoxLayout(box);
  layout->addWidget(list, 1);
  layout->addWidget(new QLabel(QStringLiteral("Extension (in format *.ext): "), box));
  layout->addLayout(row);
  return box;
}

QVBoxLayout* NewFolderButtons(QPushButton* addButton, QPushButton* removeButton) {
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(addButton);
  buttons->addWidget(removeButton);
  buttons->addStretch(1);
  return buttons;
}

void BrowseAndAddFolder(QListWidget* list, std::u16string& lastFolder, QWidget* parent) {
  QString start = Q(lastFolder);
  if (start.isEmpty() || !QDir(start).exists())
    start = list->currentItem() ? list->currentItem()->text() : QString();
  const QString folder = BrowseForFolder(QStringLiteral("Select a folder"), start, parent);
  if (folder.isEmpty()) return;
  AddFolderItem(list, folder);
  lastFolder = U(folder);
}

QString DateKindCaption(int kind, bool before) {
  static const char* const kinds[] = {"Created", "Modified", "Accessed"};
  const QString text = QLatin1String(kinds[kind >= 0 && kind <= 2 ? kind : 0]);
  return before ? QStringLiteral("%1 before:").arg(text) : QStringLiteral("%1 after:").arg(text);
}

TDeleteKeyList::TDeleteKeyList(const QString& objectName, QWidget* parent) : QListWidget(parent) {
  setObjectName(objectName);
}

void TDeleteKeyList::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
    if (!selectedItems().isEmpty()) emit DeletePressed();
    event->accept();
    return;
  }
  QListWidget::keyPressEvent(event);
}

void TDeleteKeyList::resizeEvent(QResizeEvent* event) {
  QListWidget::resizeEvent(event);
  UpdateItemTips(this);
}

namespace {

class TEnterFilter final : public QObject {
public:
  TEnterFilter(QObject* parent, std::function<void()> action)
      : QObject(parent), action_(std::move(action)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        action_();
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }

private:
  std::function<void()> action_;
};

}  // namespace

void OnEnterKey(QLineEdit* edit, std::function<void()> action) {
  edit->installEventFilter(new TEnterFilter(edit, std::move(action)));
}

QString CompleteExtension(const QString& text) {
  QString entry = text.trimmed();
  if (entry.startsWith(QLatin1Char('.')))
    entry.prepend(QLatin1Char('*'));
  else if (!entry.startsWith(QLatin1Char('*')))
    entry.prepend(QStringLiteral("*."));
  return entry;
}

bool AddExtensionItem(QListWidget* list, const QString& entry) {
  if (entry.size() < 3 || !entry.startsWith(QStringLiteral("*."))) return false;
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->text().compare(entry, Qt::CaseInsensitive) == 0) return false;
  auto* item = new QListWidgetItem(entry, list);
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setCheckState(Qt::Checked);
  return true;
}

void FillExtensionList(QListWidget* list, const std::vector<std::u16string>& entries) {
  list->clear();
  for (const auto& e : entries) {
    if (e.empty()) continue;
    auto* item = new QListWidgetItem(Q(e), list);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Checked);
  }
}

std::u16string CheckedExtensions(const QListWidget* list) {
  std::vector<std::u16string> items;
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->checkState() == Qt::Checked) items.push_back(U(list->item(i)->text()));
  return JoinDelimitedText(items, u'|');
}

bool AddFolderItem(QListWidget* list, const QString& folder) {
  if (folder.isEmpty()) return false;
  QString entry = folder;
  if (!entry.endsWith(QLatin1Char('/'))) entry += QLatin1Char('/');
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->text() == entry) return false;
  list->addItem(entry);
  UpdateItemTips(list);
  return true;
}

std::vector<std::u16string> FolderItems(const QListWidget* list) {
  std::vector<std::u16string> folders;
  for (int i = 0; i < list->count(); ++i) folders.push_back(U(list->item(i)->text()));
  return folders;
}

void RemoveSelectedItems(QListWidget* list) {
  int last = -1;
  for (int i = list->count() - 1; i >= 0; --i)
    if (list->item(i)->isSelected()) {
      delete list->takeItem(i);
      last = i;
    }
  if (last < 0 || list->count() == 0) return;
  list->clearSelection();
  const int row = last < list->count() ? last : list->count() - 1;
  list->setCurrentRow(row);
  list->item(row)->setSelected(true);
}

void UpdateItemTips(QListWidget* list) {
  const int room = list->viewport()->width();
  const QFontMetrics metrics(list->font());
  for (int i = 0; i < list->count(); ++i) {
    QListWidgetItem* item = list->item(i);
    const bool wide = metrics.horizontalAdvance(item->text()) > room - 8;
    item->setToolTip(wide ? item->text() : QString());
  }
}
