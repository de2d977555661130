#include "checking/forms/QuickCheckForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/settings/SettingsUnit.h"
#include "checking/forms/CriteriaLines.h"
#include "engine/DImage.h"
#include "platform/DelimitedText.h"
#include "platform/TextCompare.h"
#include "widgets/MsgBoxes.h"

TQuickCheckForm::TQuickCheckForm(TSettings& settings, TQuickCheckHost& host, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      settings_(settings),
      host_(host) {
  setObjectName(QStringLiteral("QuickCheckForm"));
  setWindowTitle(QStringLiteral("Quick Check/Uncheck"));

  // Folders.
  auto* foldersBox = new QGroupBox(QStringLiteral("Files in the following folders"), this);
  FoldersListBox = new TDeleteKeyList(QStringLiteral("FoldersListBox"), foldersBox);
  FoldersListBox->setSelectionMode(QAbstractItemView::ExtendedSelection);
  AddFolderButton = NewButton(QStringLiteral("AddFolderButton"), QStringLiteral("Add"), foldersBox);
  RemoveFolderButton = NewButton(QStringLiteral("RemoveFolderButton"), QStringLiteral("Remove"), foldersBox);
  auto* foldersLayout = new QHBoxLayout(foldersBox);
  foldersLayout->addWidget(FoldersListBox, 1);
  foldersLayout->addLayout(NewFolderButtons(AddFolderButton, RemoveFolderButton));

  // Extensions.
  auto* extBox = NewExtensionBox(QStringLiteral("Files with extensions"), this, ExtCheckListBox,
                                 ExtEdit, AddButton);

  // Files.
  auto* filesBox = new QGroupBox(QStringLiteral("Files"), this);
  QuickCheckSmallerFiles = NewCheck(QStringLiteral("QuickCheckSmallerFiles"), QStringLiteral("Size smaller than:"), filesBox);
  SmallerFileSize = NewSizeSpin(QStringLiteral("SmallerFileSize"), filesBox);
  SmallerFileSizeType = NewSizeUnitList(QStringLiteral("SmallerFileSizeType"), filesBox);
  QuickCheckBiggerFiles = NewCheck(QStringLiteral("QuickCheckBiggerFiles"), QStringLiteral("Size bigger than:"), filesBox);
  BiggerFileSize = NewSizeSpin(QStringLiteral("BiggerFileSize"), filesBox);
  BiggerFileSizeType = NewSizeUnitList(QStringLiteral("BiggerFileSizeType"), filesBox);
  QuickCheckOlderFiles = NewCheck(QStringLiteral("QuickCheckOlderFiles"), QStringLiteral("Created before:"), filesBox);
  OlderFilesDateTime = NewDatePicker(QStringLiteral("OlderFilesDateTime"), filesBox);
  QuickDateOlderType = NewDateKindList(QStringLiteral("QuickDateOlderType"), filesBox);
  QuickCheckNewerFiles = NewCheck(QStringLiteral("QuickCheckNewerFiles"), QStringLiteral("Created after:"), filesBox);
  NewerFilesDateTime = NewDatePicker(QStringLiteral("NewerFilesDateTime"), filesBox);
  QuickDateNewerType = NewDateKindList(QStringLiteral("QuickDateNewerType"), filesBox);
  QuickCheckFileNamesBool = NewCheck(QStringLiteral("QuickCheckFileNamesBool"),
                                     QStringLiteral("File names containing (separate with | )"), filesBox);
  ExcludeFileNameWords = new QLineEdit(filesBox);
  ExcludeFileNameWords->setObjectName(QStringLiteral("ExcludeFileNameWords"));
  QuickMatchFullPath = NewCheck(QStringLiteral("QuickMatchFullPath"), QStringLiteral("Match full path"), filesBox);
  auto* lines = new QGridLayout(filesBox);
  int row = AddCriteriaLines(lines, {{QuickCheckSmallerFiles, SmallerFileSize, SmallerFileSizeType},
                                        {QuickCheckBiggerFiles, BiggerFileSize, BiggerFileSizeType},
                                        {QuickCheckOlderFiles, OlderFilesDateTime, QuickDateOlderType},
                                        {QuickCheckNewerFiles, NewerFilesDateTime, QuickDateNewerType}});
  lines->addWidget(QuickCheckFileNamesBool, row++, 0, 1, 3);
  lines->addWidget(ExcludeFileNameWords, row++, 0, 1, 3);
  lines->addWidget(QuickMatchFullPath, row++, 0, 1, 3);
  auto* hint = new QLabel(QStringLiteral("Supports wildcards, e.g. DSC???? or DSC*\nUse | as file names separator"), filesBox);
  hint->setEnabled(false);
  lines->addWidget(hint, row++, 0, 1, 3);
  lines->setRowStretch(row, 1);

  // Commands.
  auto* allBox = new QGroupBox(QStringLiteral("Regardless of the above options"), this);
  CheckAllButton = NewButton(QStringLiteral("CheckAllButton"), QStringLiteral("Check All"), allBox);
  CheckAllExceptFirstButton = NewButton(QStringLiteral("CheckAllExceptFirstButton"),
                                        QStringLiteral("Check All Except First in Group"), allBox);
  UncheckAllButton = NewButton(QStringLiteral("UncheckAllButton"), QStringLiteral("Uncheck All"), allBox);
  auto* allLayout = new QHBoxLayout(allBox);
  allLayout->addWidget(CheckAllButton);
  allLayout->addWidget(CheckAllExceptFirstButton);
  allLayout->addWidget(UncheckAllButton);
  auto* matchBox = new QGroupBox(QStringLiteral("Items that match the above criteria"), this);
  CheckButton = NewButton(QStringLiteral("CheckButton"), QStringLiteral("Check"), matchBox);
  UncheckButton = NewButton(QStringLiteral("UncheckButton"), QStringLiteral("Uncheck"), matchBox);
  SelectButton = NewButton(QStringLiteral("SelectButton"), QStringLiteral("Select"), matchBox);
  auto* matchLayout = new QHBoxLayout(matchBox);
  matchLayout->addWidget(CheckButton);
  matchLayout->addWidget(UncheckButton);
  matchLayout->addWidget(SelectButton);
  CloseButton = NewButton(QStringLiteral("CloseButton"), QStringLiteral("Close"), this);

  auto* left = new QVBoxLayout;
  left->addWidget(foldersBox, 1);
  left->addWidget(extBox, 1);
  auto* top = new QHBoxLayout;
  top->addLayout(left, 1);
  top->addWidget(filesBox, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(allBox);
  bottom->addWidget(matchBox);
  auto* closeRow = new QHBoxLayout;
  closeRow->addStretch(1);
  closeRow->addWidget(CloseButton);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top, 1);
  layout->addLayout(bottom);
  layout->addLayout(closeRow);
  FoldersListBox->setMinimumSize(300, 110);
  ExtCheckListBox->setMinimumHeight(110);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  LoadFromSettings();

  // The lines write their settings at once.
  auto changed = [this] { UpdateLines(); };
  auto bindCheck = [&](QCheckBox* box, bool TSettings::*member) {
    BindCheck(this, box, settings_, member, changed);
  };
  bindCheck(QuickCheckSmallerFiles, &TSettings::QuickCheckSmallerFiles);
  bindCheck(QuickCheckBiggerFiles, &TSettings::QuickCheckBiggerFiles);
  bindCheck(QuickCheckOlderFiles, &TSettings::QuickCheckOlderFiles);
  bindCheck(QuickCheckNewerFiles, &TSettings::QuickCheckNewerFiles);
  bindCheck(QuickCheckFileNamesBool, &TSettings::QuickCheckFileNamesBool);
  bindCheck(QuickMatchFullPath, &TSettings::QuickMatchFullPath);
  BindSpin(this, SmallerFileSize, settings_, &TSettings::QuickCheckSmallerFileSize);
  BindSpin(this, BiggerFileSize, settings_, &TSettings::QuickCheckBiggerFileSize);
  auto bindList = [&](QComboBox* list, std::uint8_t TSettings::*member) {
    BindList(this, list, settings_, member, changed);
  };
  bindList(SmallerFileSizeType, &TSettings::QuickCheckSmallerFileSizeType);
  bindList(BiggerFileSizeType, &TSettings::QuickCheckBiggerFileSizeType);
  bindList(QuickDateOlderType, &TSettings::QuickDateOlderType);
  bindList(QuickDateNewerType, &TSettings::QuickDateNewerType);
  BindDate(this, OlderFilesDateTime, settings_, &TSettings::QuickCheckOlderFilesDate);
  BindDate(this, NewerFilesDateTime, settings_, &TSettings::QuickCheckNewerFilesDate);

  connect(AddButton, &QPushButton::clicked, this, &TQuickCheckForm::AddButtonClick);
  OnEnterKey(ExtEdit, [this] { AddButtonClick(); });
  connect(ExtCheckListBox, &TDeleteKeyList::DeletePressed, this,
          [this] { RemoveSelectedItems(ExtCheckListBox); });
  connect(AddFolderButton, &QPushButton::clicked, this, &TQuickCheckForm::AddFolderButtonClick);
  connect(RemoveFolderButton, &QPushButton::clicked, this, &TQuickCheckForm::RemoveFolderButtonClick);
  connect(FoldersListBox, &TDeleteKeyList::DeletePressed, this, &TQuickCheckForm::RemoveFolderButtonClick);
  connect(CheckAllButton, &QPushButton::clicked, this, [this] { host_.QuickCheckAll(); });
  connect(CheckAllExceptFirstButton, &QPushButton::clicked, this, [this] { host_.QuickCheckAllExceptFirst(); });
  connect(UncheckAllButton, &QPushButton::clicked, this, [this] { host_.QuickUncheckAll(this); });
  connect(CheckButton, &QPushButton::clicked, this, [this] { CriteriaCommand(0); });
  connect(UncheckButton, &QPushButton::clicked, this, [this] { CriteriaCommand(1); });
  connect(SelectButton, &QPushButton::clicked, this, [this] { CriteriaCommand(2); });
  connect(CloseButton, &QPushButton::clicked, this, &QDialog::reject);
}

TQuickCheckForm::~TQuickCheckForm() = default;

void TQuickCheckForm::LoadFromSettings() {
  const TSettings& s = settings_;
  for (const auto& folder : s.QuickCheckFolders) AddFolderItem(FoldersListBox, Q(folder));
  FillExtensionList(ExtCheckListBox, s.QuickCheckExtList);
  QuickCheckSmallerFiles->setChecked(s.QuickCheckSmallerFiles);
  SmallerFileSize->setValue(s.QuickCheckSmallerFileSize);
  SmallerFileSizeType->setCurrentIndex(s.QuickCheckSmallerFileSizeType <= 2 ? s.QuickCheckSmallerFileSizeType : 0);
  QuickCheckBiggerFiles->setChecked(s.QuickCheckBiggerFiles);
  BiggerFileSize->setValue(s.QuickCheckBiggerFileSize);
  BiggerFileSizeType->setCurrentIndex(s.QuickCheckBiggerFileSizeType <= 2 ? s.QuickCheckBiggerFileSizeType : 0);
  QuickCheckOlderFiles->setChecked(s.QuickCheckOlderFiles);
  OlderFilesDateTime->setDateTime(DateTimeToQDateTime(s.QuickCheckOlderFilesDate));
  QuickDateOlderType->setCurrentIndex(s.QuickDateOlderType <= 2 ? s.QuickDateOlderType : 0);
  QuickCheckNewerFiles->setChecked(s.QuickCheckNewerFiles);
  NewerFilesDateTime->setDateTime(DateTimeToQDateTime(s.QuickCheckNewerFilesDate));
  QuickDateNewerType->setCurrentIndex(s.QuickDateNewerType <= 2 ? s.QuickDateNewerType : 0);
  QuickCheckFileNamesBool->setChecked(s.QuickCheckFileNamesBool);
  ExcludeFileNameWords->setText(Q(s.QuickCheckFileNameWords));
  QuickMatchFullPath->setChecked(s.QuickMatchFullPath);
  UpdateLines();
}

void TQuickCheckForm::UpdateLines() {
  SmallerFileSize->setEnabled(QuickCheckSmallerFiles->isChecked());
  SmallerFileSizeType->setEnabled(QuickCheckSmallerFiles->isChecked());
  BiggerFileSize->setEnabled(QuickCheckBiggerFiles->isChecked());
  BiggerFileSizeType->setEnabled(QuickCheckBiggerFiles->isChecked());
  OlderFilesDateTime->setEnabled(QuickCheckOlderFiles->isChecked());
  QuickDateOlderType->setEnabled(QuickCheckOlderFiles->isChecked());
  NewerFilesDateTime->setEnabled(QuickCheckNewerFiles->isChecked());
  QuickDateNewerType->setEnabled(QuickCheckNewerFiles->isChecked());
  ExcludeFileNameWords->setEnabled(QuickCheckFileNamesBool->isChecked());
  QuickMatchFullPath->setEnabled(QuickCheckFileNamesBool->isChecked());
  QuickCheckOlderFiles->setText(DateKindCaption(QuickDateOlderType->currentIndex(), true));
  QuickCheckNewerFiles->setText(DateKindCaption(QuickDateNewerType->currentIndex(), false));
}

TQuickCheckCriteria TQuickCheckForm::Criteria() const {
  TQuickCheckCriteria c;
  c.Folders = FolderItems(FoldersListBox);
  c.Extensions = SplitDelimitedText(CheckedExtensions(ExtCheckListBox), u'|');
  c.SmallerOn = QuickCheckSmallerFiles->isChecked();
  c.SmallerSize = SmallerFileSize->value();
  c.SmallerUnit = static_cast<std::uint8_t>(SmallerFileSizeType->currentIndex());
  c.BiggerOn = QuickCheckBiggerFiles->isChecked();
  c.BiggerSize = BiggerFileSize->value();
  c.BiggerUnit = static_cast<std::uint8_t>(BiggerFileSizeType->currentIndex());
  c.OlderOn = QuickCheckOlderFiles->isChecked();
  c.OlderDate = QDateTimeToDateTime(OlderFilesDateTime->dateTime());
  c.OlderDateKind = static_cast<std::uint8_t>(QuickDateOlderType->currentIndex());
  c.NewerOn = QuickCheckNewerFiles->isChecked();
  c.NewerDate = QDateTimeToDateTime(NewerFilesDateTime->dateTime());
  c.NewerDateKind = static_cast<std::uint8_t>(QuickDateNewerType->currentIndex());
  c.FileNamesOn = QuickCheckFileNamesBool->isChecked();
  c.FileWords = SplitDelimitedText(TrimText(U(ExcludeFileNameWords->text())), u'|');
  c.MatchFullPath = QuickMatchFullPath->isChecked();
  return c;
}

void TQuickCheckForm::CriteriaCommand(int command) {
  const TQuickCheckCriteria criteria = Criteria();
  if (!AnyCriterion(criteria)) {
    ErrorBox(QStringLiteral("No criterion is set, so no file can match.\r\n"
                            "Add a folder or an extension, or switch on one of the lines in "
                            "\"Files\", then try again."),
             this);
    return;
  }
  std::int64_t matched = 0;
  if (command == 2)
    matched = host_.QuickSelect(criteria);
  else
    matched = host_.QuickSetState(criteria, command == 0 ? csUserChecked : csUnchecked).Matched;
  if (matched == 0)
    ErrorBox(QStringLiteral("No file in the list matches the criteria."), this);
}

void TQuickCheckForm::AddButtonClick() {
  AddExtensionItem(ExtCheckListBox, CompleteExtension(ExtEdit->text()));
}

void TQuickCheckForm::AddFolderButtonClick() {
  BrowseAndAddFolder(FoldersListBox, settings_.LastFolder, this);
}

void TQuickCheckForm::RemoveFolderButtonClick() { RemoveSelectedItems(FoldersListBox); }

void TQuickCheckForm::StoreOnClose() {
  settings_.SetQuickCheckExt(CheckedExtensions(ExtCheckListBox));
  settings_.SetQuickCheckFileNameWords(TrimText(U(ExcludeFileNameWords->text())));
  settings_.QuickMatchFullPath = QuickMatchFullPath->isChecked();
  settings_.QuickCheckFolders = FolderItems(FoldersListBox);
  const TResult saved = settings_.Save();
  if (!saved.ok())
    ErrorBox(QStringLiteral("The quick check criteria could not be saved: %1\r\n"
                            "They stay in effect until the program ends.")
                 .arg(Q(saved.Message)),
             this);
}

void TQuickCheckForm::done(int result) {
  StoreOnClose();
  QDialog::done(result);
}
