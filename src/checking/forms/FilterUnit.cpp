/*
 * Edits the settings' scan filter through a TCriteriaLines panel and a pair of radio buttons for
 * exclude or include-only. Nothing is bound to the settings. LoadFrom fills the controls from a
 * TFilter, StoreInto writes every control back, and only OKButtonClick calls StoreInto. Cancel,
 * Esc and Reset therefore never change settings_.Filter; Reset only reloads the controls from a
 * default-built TFilter.
 */
#include "checking/forms/FilterUnit.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "settings/SettingsUnit.h"
#include "checking/forms/CriteriaLines.h"
#include "engine/Filter.h"
#include "widgets/MsgBoxes.h"

namespace {

// Folder words are on, and extensions are taken as typed. The check boxes share their object names
// with the exclusion form; only the two date-kind names differ.
TCriteriaLayout Layout() {
  TCriteriaLayout l;
  l.FoldersTitle = QStringLiteral("Folders");
  l.FolderWords = true;
  l.ExtensionsTitle = QStringLiteral("File Extensions");
  l.CompleteExtensions = false;  // unlike the exclusions, the filter takes the entry as typed
  l.FilesTitle = QStringLiteral("Files");
  l.SizeWord = QStringLiteral("Size");
  l.NamesCaption = QStringLiteral("File names (without extension)");
  l.NamesHint = QStringLiteral("Supports wildcards, e.g. DSC???? or DSC*\nUse | as file names separator");
  l.SmallerCheckName = QStringLiteral("DoNotMarkSmallerFileSize");
  l.BiggerCheckName = QStringLiteral("DoNotMarkBiggerFileSize");
  l.OlderCheckName = QStringLiteral("DoNotMarkOlderFiles");
  l.NewerCheckName = QStringLiteral("DoNotMarkNewerFiles");
  l.OlderKindName = QStringLiteral("FilterDateOlderType");
  l.NewerKindName = QStringLiteral("FilterDateNewerType");
  l.NamesCheckName = QStringLiteral("DoNotMarkFileNames");
  return l;
}

}  // namespace

TFilterForm::TFilterForm(TSettings& settings, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      settings_(settings) {
  setObjectName(QStringLiteral("FilterForm"));
  setWindowTitle(QStringLiteral("Filter Files And Folders"));

  Lines = new TCriteriaLines(Layout(), settings_.LastFolder, this);
  Lines->ExtCheckListBox->setMinimumHeight(90);

  ExcludeRadioButton = new QRadioButton(QStringLiteral("Exclude matches"), this);
  ExcludeRadioButton->setObjectName(QStringLiteral("ExcludeRadioButton"));
  IncludeRadioButton = new QRadioButton(QStringLiteral("Include only matches"), this);
  IncludeRadioButton->setObjectName(QStringLiteral("IncludeRadioButton"));
  OKButton = new QPushButton(QStringLiteral("OK"), this);
  OKButton->setObjectName(QStringLiteral("OKButton"));
  // Being the default button, OK is pressed by Enter, so Enter stores the filter.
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

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Lines, 1);
  layout->addLayout(bottom);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // settings_.Filter is dereferenced, so the settings must already hold a filter when the form is
  // built.
  LoadFrom(*settings_.Filter);

  connect(OKButton, &QPushButton::clicked, this, &TFilterForm::OKButtonClick);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(ResetButton, &QPushButton::clicked, this, &TFilterForm::ResetButtonClick);
}

TFilterForm::~TFilterForm() = default;

// Only Mode 1 checks Include; any other value shows as Exclude and is stored back as 0 by
// StoreInto.
void TFilterForm::LoadFrom(const TFilter& f) {
  Lines->Load(f, f.FileWordsText, f.FolderWordsText);
  (f.Mode == 1 ? IncludeRadioButton : ExcludeRadioButton)->setChecked(true);
}

// Assigning through the TFileCriteria base copies only the criteria the panel holds, leaving the
// members declared in TFilter itself, such as Mode, untouched. The text setters then replace the
// folder-word, extension and file-word texts.
void TFilterForm::StoreInto(TFilter& f) const {
  static_cast<TFileCriteria&>(f) = Lines->Criteria();
  f.SetFolderWordsText(Lines->FolderWordsText());
  f.SetExtensionsText(Lines->ExtensionsText());
  f.SetFileWordsText(Lines->FileWordsText());
  f.Mode = IncludeRadioButton->isChecked() ? 1 : 0;
}

// A default-built TFilter supplies the reset values. Only the controls change, so the stored
// filter keeps its values unless OK follows.
void TFilterForm::ResetButtonClick() { LoadFrom(TFilter()); }

// Enabled is forced on, because the caller turns the filter off for any other result. A failed
// save is only reported; the dialog still accepts, and the stored filter stays in effect for this
// session.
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
