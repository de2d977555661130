#include "checking/forms/FilterUnit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/settings/SettingsUnit.h"
#include "checking/forms/CriteriaLines.h"
#include "engine/Filter.h"
#include "platform/TextCompare.h"
#include "widgets/MsgBoxes.h"

namespace {

QLabel* Hint(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setEnabled(false);
  return label;
}

}  // namespace

TFilterForm::TFilterForm(TSettings& settings, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      settings_(settings) {
  setObjectName(QStringLiteral("FilterForm"));
  setWindowTitle(QStringLiteral("Filter Files And Folders"));

  auto* foldersBox = new QGroupBox(QStringLiteral("Folders"), this);
  FoldersListBox = new TDeleteKeyList(QStringLiteral("FoldersListBox"), foldersBox);
  FoldersListBox->setSelectionMode(QAbstractItemView::ExtendedSelection);
  FoldersListBox->setMinimumSize(300, 110);
  AddFolderButton = NewButton(QStringLiteral("AddFolderButton"), QStringLiteral("Add"), foldersBox);
  RemoveFolderButton = NewButton(QStringLiteral("RemoveFolderButton"), QStringLiteral("Remove"), foldersBox);
  DoNotMarkFolderNames = NewCheck(QStringLiteral("DoNotMarkFolderNames"),
                                  QStringLiteral("Names containing (separate with | )"), foldersBox);
  ExcludeFolderNameWords = new QLineEdit(foldersBox);
  ExcludeFolderNameWords->setObjectName(QStringLiteral("ExcludeFolderNameWords"));
  auto* folderList = new QHBoxLayout;
  folderList->addWidget(FoldersListBox, 1);
  folderList->addLayout(NewFolderButtons(AddFolderButton, RemoveFolderButton));
  auto* foldersLayout = new QVBoxLayout(foldersBox);
  foldersLayout->addLayout(folderList, 1);
  foldersLayout->addWidget(DoNotMarkFolderNames);
  foldersLayout->addWidget(ExcludeFolderNameWords);
  foldersLayout->addWidget(Hint(QStringLiteral("Supports wildcards, e.g. DSC???? or DSC*"), foldersBox));

  auto* extBox = NewExtensionBox(QStringLiteral("File Extensions"), this, ExtCheckListBox, ExtEdit,
                                 AddButton);
  ExtCheckListBox->setMinimumHeight(90);

  auto* filesBox = new QGroupBox(QStringLiteral("Files"), this);
  DoNotMarkSmallerFileSize = NewCheck(QStringLiteral("DoNotMarkSmallerFileSize"), QStringLiteral("Size smaller than:"), filesBox);
  SmallerFileSize = NewSizeSpin(QStringLiteral("SmallerFileSize"), filesBox);
  SmallerFileSizeType = NewSizeUnitList(QStringLiteral("SmallerFileSizeType"), filesBox);
  DoNotMarkBiggerFileSize = NewCheck(QStringLiteral("DoNotMarkBiggerFileSize"), QStringLiteral("Size bigger than:"), filesBox);
  BiggerFileSize = NewSizeSpin(QStringLiteral("BiggerFileSize"), filesBox);
  BiggerFileSizeType = NewSizeUnitList(QStringLiteral("BiggerFileSizeType"), filesBox);
  DoNotMarkOlderFiles = NewCheck(QStringLiteral("DoNotMarkOlderFiles"), QStringLiteral("Created before:"), filesBox);
  OlderFilesDateTime = NewDatePicker(QStringLiteral("OlderFilesDateTime"), filesBox);
  FilterDateOlderType = NewDateKindList(QStringLiteral("FilterDateOlderType"), filesBox);
  DoNotMarkNewerFiles = NewCheck(QStringLiteral("DoNotMarkNewerFiles"), QStringLiteral("Created after:"), filesBox);
  NewerFilesDateTime = NewDatePicker(QStringLiteral("NewerFilesDateTime"), filesBox);
  FilterDateNewerType = NewDateKindList(QStringLiteral("FilterDateNewerType"), filesBox);
  DoNotMarkFileNames = NewCheck(QStringLiteral("DoNotMarkFileNames"),
                                QStringLiteral("File names (without extension)"), filesBox);
  ExcludeFileNameWords = new QLineEdit(filesBox);
  ExcludeFileNameWords->setObjectName(QStringLiteral("ExcludeFileNameWords"));
  auto* lines = new QGridLayout(filesBox);
  int row = AddCriteriaLines(lines, {{DoNotMarkSmallerFileSize, SmallerFileSize, SmallerFileSizeType},
                                        {DoNotMarkBiggerFileSize, BiggerFileSize, BiggerFileSizeType},
                                        {DoNotMarkOlderFiles, OlderFilesDateTime, FilterDateOlderType},
                                        {DoNotMarkNewerFiles, NewerFilesDateTime, FilterDateNewerType}});
  lines->addWidget(DoNotMarkFileNames, row++, 0, 1, 3);
  lines->addWidget(ExcludeFileNameWords, row++, 0, 1, 3);
  lines->addWidget(Hint(QStringLiteral("Supports wildcards, e.g. DSC???? or DSC*\nUse | as file names separator"), filesBox),
                   row++, 0, 1, 3);
  lines->setRowStretch(row, 1);

  ExcludeRadioButton = new QRadioButton(QStringLiteral("Exclude matches"), this);
  ExcludeRadioButton->setObjectName(QStringLiteral("ExcludeRadioButton"));
  IncludeRadioButton = new QRadioButton(QStringLiteral("Include only matches"), this);
  IncludeRadioButton->setObjectName(QStringLiteral("IncludeRadioButton"));
  OKButton = new QPushButton(QStringLiteral("OK"), this);
  OKButton->setObjectName(QStringLiteral("OKButton"));
  OKButton->setDefault(true);
  CancelButton = NewButton(QStringLiteral("CancelButton"), QStringLiteral("Cancel"), this);
  ResetButton = NewButton(QStringLiteral("ResetButton"), QStringLiteral("Reset"), this);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(ExcludeRadioButton);
  bottom->addWidget(IncludeRadioButton);
  bottom->addStretch(1);
  bottom->addWidget(ResetButton);
  bottom->addWidget(OKButton);
  bottom->addWidget(CancelButton);

  auto* left = new QVBoxLayout;
  left->addWidget(foldersBox, 1);
  left->addWidget(extBox, 1);
  auto* top = new QHBoxLayout;
  top->addLayout(left, 1);
  top->addWidget(filesBox, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top, 1);
  layout->addLayout(bottom);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  LoadFrom(*settings_.Filter);

  for (QCheckBox* box : {DoNotMarkSmallerFileSize, DoNotMarkBiggerFileSize, DoNotMarkOlderFiles,
                         DoNotMarkNewerFiles, DoNotMarkFileNames, DoNotMarkFolderNames})
    connect(box, &QCheckBox::toggled, this, &TFilterForm::UpdateLines);
  for (QComboBox* list : {FilterDateOlderType, FilterDateNewerType})
    connect(list, &QComboBox::currentIndexChanged, this, &TFilterForm::UpdateLines);
  connect(AddButton, &QPushButton::clicked, this, &TFilterForm::AddButtonClick);
  OnEnterKey(ExtEdit, [this] { AddButtonClick(); });
  connect(ExtCheckListBox, &TDeleteKeyList::DeletePressed, this,
          [this] { RemoveSelectedItems(ExtCheckListBox); });
  connect(AddFolderButton, &QPushButton::clicked, this, &TFilterForm::AddFolderButtonClick);
  connect(RemoveFolderButton, &QPushButton::clicked, this, [this] { RemoveSelectedItems(FoldersListBox); });
  connect(FoldersListBox, &TDeleteKeyList::DeletePressed, this,
          [this] { RemoveSelectedItems(FoldersListBox); });
  connect(OKButton, &QPushButton::clicked, this, &TFilterForm::OKButtonClick);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(ResetButton, &QPushButton::clicked, this, &TFilterForm::ResetButtonClick);
}

TFilterForm::~TFilterForm() = default;

void TFilterForm::LoadFrom(const TFilter& f) {
  FoldersListBox->clear();
  for (const auto& folder : f.Folders) AddFolderItem(FoldersListBox, Q(folder));
  DoNotMarkFolderNames->setChecked(f.FolderNamesOn);
  ExcludeFolderNameWords->setText(Q(f.FolderWordsText));
  FillExtensionList(ExtCheckListBox, f.Extensions);
  DoNotMarkSmallerFileSize->setChecked(f.SmallerOn);
  SmallerFileSize->setValue(ClampSize(f.SmallerSize));
  SmallerFileSizeType->setCurrentIndex(KindIndex(f.SmallerUnit));
  DoNotMarkBiggerFileSize->setChecked(f.BiggerOn);
  BiggerFileSize->setValue(ClampSize(f.BiggerSize));
  BiggerFileSizeType->setCurrentIndex(KindIndex(f.BiggerUnit));
  DoNotMarkOlderFiles->setChecked(f.OlderOn);
  OlderFilesDateTime->setDateTime(DateTimeToQDateTime(f.OlderDate));
  FilterDateOlderType->setCurrentIndex(KindIndex(f.OlderDateKind));
  DoNotMarkNewerFiles->setChecked(f.NewerOn);
  NewerFilesDateTime->setDateTime(DateTimeToQDateTime(f.NewerDate));
  FilterDateNewerType->setCurrentIndex(KindIndex(f.NewerDateKind));
  DoNotMarkFileNames->setChecked(f.FileNamesOn);
  ExcludeFileNameWords->setText(Q(f.FileWordsText));
  (f.Mode == 1 ? IncludeRadioButton : ExcludeRadioButton)->setChecked(true);
  UpdateLines();
}

void TFilterForm::StoreInto(TFilter& f) const {
  f.Folders = FolderItems(FoldersListBox);
  f.FolderNamesOn = DoNotMarkFolderNames->isChecked();
  f.SetFolderWordsText(TrimText(U(ExcludeFolderNameWords->text())));
  f.SetExtensionsText(CheckedExtensions(ExtCheckListBox));
  f.SmallerOn = DoNotMarkSmallerFileSize->isChecked();
  f.SmallerSize = SmallerFileSize->value();
  f.SmallerUnit = static_cast<std::uint8_t>(SmallerFileSizeType->currentIndex());
  f.BiggerOn = DoNotMarkBiggerFileSize->isChecked();
  f.BiggerSize = BiggerFileSize->value();
  f.BiggerUnit = static_cast<std::uint8_t>(BiggerFileSizeType->currentIndex());
  f.OlderOn = DoNotMarkOlderFiles->isChecked();
  f.OlderDate = QDateTimeToDateTime(OlderFilesDateTime->dateTime());
  f.OlderDateKind = static_cast<std::uint8_t>(FilterDateOlderType->currentIndex());
  f.NewerOn = DoNotMarkNewerFiles->isChecked();
  f.NewerDate = QDateTimeToDateTime(NewerFilesDateTime->dateTime());
  f.NewerDateKind = static_cast<std::uint8_t>(FilterDateNewerType->currentIndex());
  f.FileNamesOn = DoNotMarkFileNames->isChecked();
  f.SetFileWordsText(TrimText(U(ExcludeFileNameWords->text())));
  f.Mode = IncludeRadioButton->isChecked() ? 1 : 0;
}

void TFilterForm::UpdateLines() {
  SmallerFileSize->setEnabled(DoNotMarkSmallerFileSize->isChecked());
  SmallerFileSizeType->setEnabled(DoNotMarkSmallerFileSize->isChecked());
  BiggerFileSize->setEnabled(DoNotMarkBiggerFileSize->isChecked());
  BiggerFileSizeType->setEnabled(DoNotMarkBiggerFileSize->isChecked());
  OlderFilesDateTime->setEnabled(DoNotMarkOlderFiles->isChecked());
  FilterDateOlderType->setEnabled(DoNotMarkOlderFiles->isChecked());
  NewerFilesDateTime->setEnabled(DoNotMarkNewerFiles->isChecked());
  FilterDateNewerType->setEnabled(DoNotMarkNewerFiles->isChecked());
  ExcludeFileNameWords->setEnabled(DoNotMarkFileNames->isChecked());
  ExcludeFolderNameWords->setEnabled(DoNotMarkFolderNames->isChecked());
  DoNotMarkOlderFiles->setText(DateKindCaption(FilterDateOlderType->currentIndex(), true));
  DoNotMarkNewerFiles->setText(DateKindCaption(FilterDateNewerType->currentIndex(), false));
}

void TFilterForm::AddButtonClick() {
  // Unlike the exclusions, the filter takes the entry as typed: no "*." is put in front.
  AddExtensionItem(ExtCheckListBox, ExtEdit->text().trimmed());
}

void TFilterForm::AddFolderButtonClick() {
  BrowseAndAddFolder(FoldersListBox, settings_.LastFolder, this);
}

void TFilterForm::ResetButtonClick() { LoadFrom(TFilter()); }

void TFilterForm::OKButtonClick() {
  StoreInto(*settings_.Filter);
  settings_.Filter->Enabled = true;
  const TResult saved = settings_.Save();
  if (!saved.ok())
    ErrorBox(QStringLiteral("The filter could not be saved: %1\r\n"
                            "It applies to the scans of this session; check that the settings "
                            "folder is writable to keep it.")
                 .arg(Q(saved.Message)),
             this);
  accept();
}
