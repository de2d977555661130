#include "checking/forms/ExcludeForm.h"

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

#include "settings/SettingsUnit.h"
#include "checking/forms/CriteriaLines.h"
#include "platform/TextCompare.h"
#include "widgets/MsgBoxes.h"
#include "widgets/DialogButtons.h"

TExcludeForm::TExcludeForm(TSettings& settings, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      settings_(settings) {
  setObjectName(QStringLiteral("ExcludeForm"));
  setWindowTitle(QStringLiteral("Exclude Files From Auto Check"));

  auto* extBox = NewExtensionBox(QStringLiteral("Do not auto check file extensions"), this,
                                 ExtCheckListBox, ExtEdit, AddButton);
  ExtCheckListBox->setMinimumSize(200, 150);

  auto* filesBox = new QGroupBox(QStringLiteral("Do not auto check files"), this);
  DoNotMarkSmallerFileSize = NewCheck(QStringLiteral("DoNotMarkSmallerFileSize"), QStringLiteral("File size smaller than:"), filesBox);
  SmallerFileSize = NewSizeSpin(QStringLiteral("SmallerFileSize"), filesBox);
  SmallerFileSizeType = NewSizeUnitList(QStringLiteral("SmallerFileSizeType"), filesBox);
  DoNotMarkBiggerFileSize = NewCheck(QStringLiteral("DoNotMarkBiggerFileSize"), QStringLiteral("File size bigger than:"), filesBox);
  BiggerFileSize = NewSizeSpin(QStringLiteral("BiggerFileSize"), filesBox);
  BiggerFileSizeType = NewSizeUnitList(QStringLiteral("BiggerFileSizeType"), filesBox);
  DoNotMarkOlderFiles = NewCheck(QStringLiteral("DoNotMarkOlderFiles"), QStringLiteral("Created before:"), filesBox);
  OlderFilesDateTime = NewDatePicker(QStringLiteral("OlderFilesDateTime"), filesBox);
  ExcludeDateOlderType = NewDateKindList(QStringLiteral("ExcludeDateOlderType"), filesBox);
  DoNotMarkNewerFiles = NewCheck(QStringLiteral("DoNotMarkNewerFiles"), QStringLiteral("Created after:"), filesBox);
  NewerFilesDateTime = NewDatePicker(QStringLiteral("NewerFilesDateTime"), filesBox);
  ExcludeDateNewerType = NewDateKindList(QStringLiteral("ExcludeDateNewerType"), filesBox);
  DoNotMarkFileNames = NewCheck(QStringLiteral("DoNotMarkFileNames"),
                                QStringLiteral("File names containing (separate the words with | )"), filesBox);
  ExcludeFileNameWords = new QLineEdit(filesBox);
  ExcludeFileNameWords->setObjectName(QStringLiteral("ExcludeFileNameWords"));
  DoNotMarkFolders = NewCheck(QStringLiteral("DoNotMarkFolders"), QStringLiteral("Match full path"), filesBox);
  auto* lines = new QGridLayout(filesBox);
  int row = AddCriteriaLines(lines, {{DoNotMarkSmallerFileSize, SmallerFileSize, SmallerFileSizeType},
                                        {DoNotMarkBiggerFileSize, BiggerFileSize, BiggerFileSizeType},
                                        {DoNotMarkOlderFiles, OlderFilesDateTime, ExcludeDateOlderType},
                                        {DoNotMarkNewerFiles, NewerFilesDateTime, ExcludeDateNewerType}});
  lines->addWidget(DoNotMarkFileNames, row++, 0, 1, 3);
  lines->addWidget(ExcludeFileNameWords, row++, 0, 1, 3);
  lines->addWidget(DoNotMarkFolders, row++, 0, 1, 3);
  auto* hint = new QLabel(QStringLiteral("Wildcards are supported, e.g. DSC???? or DSC*"), filesBox);
  hint->setEnabled(false);
  lines->addWidget(hint, row++, 0, 1, 3);
  lines->setRowStretch(row, 1);

  auto* buttons = NewOkCancelRow(this, OKButton, CancelButton);
  auto* boxes = new QHBoxLayout;
  boxes->addWidget(extBox);
  boxes->addWidget(filesBox, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(boxes, 1);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  FormShow();

  // From here on every change of a line writes its setting at once.
  auto changed = [this] { UpdateLines(); };
  auto bindCheck = [&](QCheckBox* box, bool TSettings::*member) {
    BindCheck(this, box, settings_, member, changed);
  };
  bindCheck(DoNotMarkSmallerFileSize, &TSettings::DoNotMarkSmallerFileSize);
  bindCheck(DoNotMarkBiggerFileSize, &TSettings::DoNotMarkBiggerFileSize);
  bindCheck(DoNotMarkOlderFiles, &TSettings::DoNotMarkOlderFiles);
  bindCheck(DoNotMarkNewerFiles, &TSettings::DoNotMarkNewerFiles);
  bindCheck(DoNotMarkFileNames, &TSettings::DoNotMarkFileNames);
  bindCheck(DoNotMarkFolders, &TSettings::DoNotMarkFolders);
  BindSpin(this, SmallerFileSize, settings_, &TSettings::SmallerFileSize);
  BindSpin(this, BiggerFileSize, settings_, &TSettings::BiggerFileSize);
  auto bindList = [&](QComboBox* list, std::uint8_t TSettings::*member) {
    BindList(this, list, settings_, member, changed);
  };
  bindList(SmallerFileSizeType, &TSettings::SmallerFileSizeType);
  bindList(BiggerFileSizeType, &TSettings::BiggerFileSizeType);
  bindList(ExcludeDateOlderType, &TSettings::ExcludeDateOlderType);
  bindList(ExcludeDateNewerType, &TSettings::ExcludeDateNewerType);
  BindDate(this, OlderFilesDateTime, settings_, &TSettings::OlderFilesDate);
  BindDate(this, NewerFilesDateTime, settings_, &TSettings::NewerFilesDate);

  connect(AddButton, &QPushButton::clicked, this, &TExcludeForm::AddButtonClick);
  OnEnterKey(ExtEdit, [this] { AddButtonClick(); });
  connect(ExtCheckListBox, &TDeleteKeyList::DeletePressed, this,
          [this] { RemoveSelectedItems(ExtCheckListBox); });
  connect(OKButton, &QPushButton::clicked, this, &TExcludeForm::OKButtonClick);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

TExcludeForm::~TExcludeForm() = default;

void TExcludeForm::FormShow() {
  const TSettings& s = settings_;
  FillExtensionList(ExtCheckListBox, s.ExcludeExtList);
  DoNotMarkSmallerFileSize->setChecked(s.DoNotMarkSmallerFileSize);
  SmallerFileSize->setValue(ClampSize(s.SmallerFileSize));
  SmallerFileSizeType->setCurrentIndex(KindIndex(s.SmallerFileSizeType));
  DoNotMarkBiggerFileSize->setChecked(s.DoNotMarkBiggerFileSize);
  BiggerFileSize->setValue(ClampSize(s.BiggerFileSize));
  BiggerFileSizeType->setCurrentIndex(KindIndex(s.BiggerFileSizeType));
  DoNotMarkOlderFiles->setChecked(s.DoNotMarkOlderFiles);
  OlderFilesDateTime->setDateTime(DateTimeToQDateTime(s.OlderFilesDate));
  ExcludeDateOlderType->setCurrentIndex(KindIndex(s.ExcludeDateOlderType));
  DoNotMarkNewerFiles->setChecked(s.DoNotMarkNewerFiles);
  NewerFilesDateTime->setDateTime(DateTimeToQDateTime(s.NewerFilesDate));
  ExcludeDateNewerType->setCurrentIndex(KindIndex(s.ExcludeDateNewerType));
  DoNotMarkFileNames->setChecked(s.DoNotMarkFileNames);
  ExcludeFileNameWords->setText(Q(s.ExcludeFileNameWords));
  DoNotMarkFolders->setChecked(s.DoNotMarkFolders);
  UpdateLines();
}

void TExcludeForm::UpdateLines() {
  SmallerFileSize->setEnabled(DoNotMarkSmallerFileSize->isChecked());
  SmallerFileSizeType->setEnabled(DoNotMarkSmallerFileSize->isChecked());
  BiggerFileSize->setEnabled(DoNotMarkBiggerFileSize->isChecked());
  BiggerFileSizeType->setEnabled(DoNotMarkBiggerFileSize->isChecked());
  OlderFilesDateTime->setEnabled(DoNotMarkOlderFiles->isChecked());
  ExcludeDateOlderType->setEnabled(DoNotMarkOlderFiles->isChecked());
  NewerFilesDateTime->setEnabled(DoNotMarkNewerFiles->isChecked());
  ExcludeDateNewerType->setEnabled(DoNotMarkNewerFiles->isChecked());
  ExcludeFileNameWords->setEnabled(DoNotMarkFileNames->isChecked());
  DoNotMarkFolders->setEnabled(DoNotMarkFileNames->isChecked());
  DoNotMarkOlderFiles->setText(DateKindCaption(ExcludeDateOlderType->currentIndex(), true));
  DoNotMarkNewerFiles->setText(DateKindCaption(ExcludeDateNewerType->currentIndex(), false));
}

void TExcludeForm::AddButtonClick() {
  AddExtensionItem(ExtCheckListBox, CompleteExtension(ExtEdit->text()));
}

void TExcludeForm::OKButtonClick() {
  settings_.SetExcludeExt(CheckedExtensions(ExtCheckListBox));
  settings_.SetExcludeFileNameWords(TrimText(U(ExcludeFileNameWords->text())));
  const TResult saved = settings_.Save();
  if (!saved.ok())
    ErrorBox(QStringLiteral("The exclusions could not be saved: %1\r\n"
                            "They apply until the program ends; check that the settings folder "
                            "is writable to keep them.")
                 .arg(Q(saved.Message)),
             this);
  accept();
}
