/*
 * Builds the "Exclude Files From Auto Check" dialog on a TCriteriaLines panel. kLines ties each
 * size, date and name line to its TSettings member. The constructor fills the panel from those
 * members, the extension list and the name words, then binds the lines so that edits go straight
 * into the settings. OKButtonClick copies the extension and name-word texts into the settings and
 * saves them; a failed save is reported, but the dialog still ends with Accepted.
 */
#include "checking/forms/ExcludeForm.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "settings/SettingsUnit.h"
#include "checking/forms/CriteriaLines.h"
#include "widgets/DialogButtons.h"
#include "widgets/MsgBoxes.h"

namespace {

using S = TSettings;

// Fourteen members: switch, value and unit or kind for each of smaller, bigger, older and newer,
// then the name-words switch and the full-path switch. LinesOf reads the shown values from this
// table and Bind writes changes back through it, so both go through the same members.
const TLineMembers<S, std::int64_t> kLines = {
    &S::DoNotMarkSmallerFileSize, &S::SmallerFileSize, &S::SmallerFileSizeType,
    &S::DoNotMarkBiggerFileSize, &S::BiggerFileSize, &S::BiggerFileSizeType,
    &S::DoNotMarkOlderFiles, &S::OlderFilesDate, &S::ExcludeDateOlderType,
    &S::DoNotMarkNewerFiles, &S::NewerFilesDate, &S::ExcludeDateNewerType,
    &S::DoNotMarkFileNames, &S::DoNotMarkFolders,
};

TCriteriaLayout Layout() {
  TCriteriaLayout l;
  l.ExtensionsTitle = QStringLiteral("Do not auto check file extensions");
  l.FilesTitle = QStringLiteral("Do not auto check files");
  l.SizeWord = QStringLiteral("File size");
  l.NamesCaption = QStringLiteral("File names containing (separate the words with | )");
  l.FullPathLine = true;
  l.NamesHint = QStringLiteral("Wildcards are supported, e.g. DSC???? or DSC*");
  l.SmallerCheckName = QStringLiteral("DoNotMarkSmallerFileSize");
  l.BiggerCheckName = QStringLiteral("DoNotMarkBiggerFileSize");
  l.OlderCheckName = QStringLiteral("DoNotMarkOlderFiles");
  l.NewerCheckName = QStringLiteral("DoNotMarkNewerFiles");
  l.OlderKindName = QStringLiteral("ExcludeDateOlderType");
  l.NewerKindName = QStringLiteral("ExcludeDateNewerType");
  l.NamesCheckName = QStringLiteral("DoNotMarkFileNames");
  l.FullPathName = QStringLiteral("DoNotMarkFolders");
  return l;
}

}  // namespace

TExcludeForm::TExcludeForm(TSettings& settings, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      settings_(settings) {
  setObjectName(QStringLiteral("ExcludeForm"));
  setWindowTitle(QStringLiteral("Exclude Files From Auto Check"));

  // SetFixedSize below makes the window follow the layout's size hint, so this minimum keeps the
  // extension list at least 200x150 pixels.
  Lines = new TCriteriaLines(Layout(), settings_.LastFolder, this);
  Lines->ExtCheckListBox->setMinimumSize(200, 150);
  auto* buttons = NewOkCancelRow(this, OKButton, CancelButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Lines, 1);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // The extension list is not in kLines, so it is set on the criteria by hand. The name words go
  // to Load as their own argument.
  TFileCriteria shown = LinesOf(settings_, kLines);
  shown.Extensions = settings_.ExcludeExtList;
  Lines->Load(shown, settings_.ExcludeFileNameWords);
  Lines->Bind(settings_, kLines);  // from here on every change of a line writes its setting

  connect(OKButton, &QPushButton::clicked, this, &TExcludeForm::OKButtonClick);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

TExcludeForm::~TExcludeForm() = default;

// The extensions and name words are taken from the panel only here, not through Bind, so Cancel
// keeps the stored list and words. A failed save shows a box, and accept() still runs.
void TExcludeForm::OKButtonClick() {
  settings_.SetExcludeExt(Lines->ExtensionsText());
  settings_.SetExcludeFileNameWords(Lines->FileWordsText());
  const TResult saved = settings_.Save();
  if (!saved.ok())
    ErrorBox(QStringLiteral("The exclusions could not be saved: %1\r\n"
                            "They apply until the program ends; check that the settings folder "
                            "is writable to keep them.")
                 .arg(Q(saved.Message)),
             this);
  accept();
}
