/*
 * Runs the Quick Check/Uncheck window: a TCriteriaLines panel whose size, date and name lines are
 * bound to the quick-check settings, plus buttons that act on the result list through
 * TQuickCheckHost. The whole-list buttons call the host directly. Check, Uncheck and Select first
 * read the current criteria, then refuse when none is set and report when nothing matched. The
 * window stays open between commands. Any exit goes through done, which stores the folder,
 * extension, name-word and full-path values and saves the settings.
 */
#include "checking/forms/QuickCheckForm.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "settings/SettingsUnit.h"
#include "checking/forms/CriteriaLines.h"
#include "engine/DImage.h"
#include "widgets/MsgBoxes.h"

namespace {

using S = TSettings;

// Quick-check counterpart of the exclusion table, with the same fourteen-member order, typed
// std::int32_t. LinesOf reads the shown values through it, and Bind writes changes back through
// it.
const TLineMembers<S, std::int32_t> kLines = {
    &S::QuickCheckSmallerFiles, &S::QuickCheckSmallerFileSize, &S::QuickCheckSmallerFileSizeType,
    &S::QuickCheckBiggerFiles, &S::QuickCheckBiggerFileSize, &S::QuickCheckBiggerFileSizeType,
    &S::QuickCheckOlderFiles, &S::QuickCheckOlderFilesDate, &S::QuickDateOlderType,
    &S::QuickCheckNewerFiles, &S::QuickCheckNewerFilesDate, &S::QuickDateNewerType,
    &S::QuickCheckFileNamesBool, &S::QuickMatchFullPath,
};

// Folder, extension and file boxes plus the full-path line. Each check and kind object name is the
// name of the quick-check setting behind it.
TCriteriaLayout Layout() {
  TCriteriaLayout l;
  l.FoldersTitle = QStringLiteral("Files in the following folders");
  l.ExtensionsTitle = QStringLiteral("Files with extensions");
  l.FilesTitle = QStringLiteral("Files");
  l.SizeWord = QStringLiteral("Size");
  l.NamesCaption = QStringLiteral("File names containing (separate with | )");
  l.FullPathLine = true;
  l.NamesHint = QStringLiteral("Supports wildcards, e.g. DSC???? or DSC*\nUse | as file names separator");
  l.SmallerCheckName = QStringLiteral("QuickCheckSmallerFiles");
  l.BiggerCheckName = QStringLiteral("QuickCheckBiggerFiles");
  l.OlderCheckName = QStringLiteral("QuickCheckOlderFiles");
  l.NewerCheckName = QStringLiteral("QuickCheckNewerFiles");
  l.OlderKindName = QStringLiteral("QuickDateOlderType");
  l.NewerKindName = QStringLiteral("QuickDateNewerType");
  l.NamesCheckName = QStringLiteral("QuickCheckFileNamesBool");
  l.FullPathName = QStringLiteral("QuickMatchFullPath");
  return l;
}

}  // namespace

TQuickCheckForm::TQuickCheckForm(TSettings& settings, TQuickCheckHost& host, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      settings_(settings),
      host_(host) {
  setObjectName(QStringLiteral("QuickCheckForm"));
  setWindowTitle(QStringLiteral("Quick Check/Uncheck"));

  Lines = new TCriteriaLines(Layout(), settings_.LastFolder, this);
  Lines->ExtCheckListBox->setMinimumHeight(110);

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

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(allBox);
  bottom->addWidget(matchBox);
  auto* closeRow = new QHBoxLayout;
  closeRow->addStretch(1);
  closeRow->addWidget(CloseButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Lines, 1);
  layout->addLayout(bottom);
  layout->addLayout(closeRow);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // Folders and extensions are not in kLines, so they are loaded here by hand and written back
  // only by StoreOnClose.
  TFileCriteria shown = LinesOf(settings_, kLines);
  shown.Folders = settings_.QuickCheckFolders;
  shown.Extensions = settings_.QuickCheckExtList;
  Lines->Load(shown, settings_.QuickCheckFileNameWords);
  // Load comes first, so the initial fill happens before the lines are tied to the settings.
  Lines->Bind(settings_, kLines);  // the lines write their settings at once

  // These three buttons ignore the criteria lines entirely; only QuickUncheckAll is handed this
  // window.
  connect(CheckAllButton, &QPushButton::clicked, this, [this] { host_.QuickCheckAll(); });
  connect(CheckAllExceptFirstButton, &QPushButton::clicked, this, [this] { host_.QuickCheckAllExceptFirst(); });
  connect(UncheckAllButton, &QPushButton::clicked, this, [this] { host_.QuickUncheckAll(this); });
  // The number selects the action for CriteriaCommand: 0 checks, 1 unchecks and 2 selects the
  // matching items.
  connect(CheckButton, &QPushButton::clicked, this, [this] { CriteriaCommand(0); });
  connect(UncheckButton, &QPushButton::clicked, this, [this] { CriteriaCommand(1); });
  connect(SelectButton, &QPushButton::clicked, this, [this] { CriteriaCommand(2); });
  // Close rejects, and done then stores the criteria as on every other exit.
  connect(CloseButton, &QPushButton::clicked, this, &QDialog::reject);
}

TQuickCheckForm::~TQuickCheckForm() = default;

TQuickCheckCriteria TQuickCheckForm::Criteria() const { return Lines->Criteria(); }

// Criteria with nothing set are refused before the host is called, since they could match no file.
// Select uses the count that QuickSelect returns. Check and uncheck use the Matched field of
// QuickSetState's result, with csUserChecked for command 0 and csUnchecked for any other value. A
// zero count only shows a message.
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

// The text-based criteria and the folders are taken from the panel only here. The full-path switch
// is written again even though it is bound through kLines. A failed save is reported, and the
// window still closes; the criteria stay in effect until the program ends.
void TQuickCheckForm::StoreOnClose() {
  settings_.SetQuickCheckExt(Lines->ExtensionsText());
  settings_.SetQuickCheckFileNameWords(Lines->FileWordsText());
  settings_.QuickMatchFullPath = Lines->FullPathCheck->isChecked();
  settings_.QuickCheckFolders = Lines->Folders();
  const TResult saved = settings_.Save();
  if (!saved.ok())
    ErrorBox(QStringLiteral("The quick check criteria could not be saved: %1\r\n"
                            "They stay in effect until the program ends.")
                 .arg(Q(saved.Message)),
             this);
}

// accept, reject and Esc all end in done, so every way of closing the window stores and saves the
// criteria before the dialog finishes.
void TQuickCheckForm::done(int result) {
  StoreOnClose();
  QDialog::done(result);
}
