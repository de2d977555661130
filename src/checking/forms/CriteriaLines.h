#pragma once
// TCriteriaLines, the file criteria as the exclusions, quick check and scan filter dialogs show
// them: a folder list (with folder-name words for the filter), the extension check list, and
// the "Files" box with the size and date lines (check box + value + unit or date kind) and the
// name words. It owns the rules of its controls (enabling, date captions, adding and removing
// list items); the dialog decides when the values are read or stored.
//
//   TCriteriaLines* lines = new TCriteriaLines(layout, settings.LastFolder, this);
//   lines->Load(criteria, wordsText);      // or lines->Bind(settings, members) as well
//   TFileCriteria now = lines->Criteria();
#include <QDateTime>
#include <QListWidget>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/FileCriteria.h"
#include "widgets/QtText.h"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLineEdit;
class QPushButton;
class QSpinBox;
class TDeleteKeyList;

// Local date-time (days since 1899-12-30, time of day as the fraction) <-> QDateTime.
QDateTime DateTimeToQDateTime(double dateTime);
double QDateTimeToDateTime(const QDateTime& dateTime);

// A push button that never becomes the default button.
QPushButton* NewButton(const QString& objectName, const QString& caption, QWidget* parent);

// Adds a folder (with a trailing '/') unless the list holds it already (exact compare).
bool AddFolderItem(QListWidget* list, const QString& folder);

// What differs between the dialogs: titles, captions, optional parts and the names of the
// controls that each dialog names its own way.
struct TCriteriaLayout {
  QString FoldersTitle;            // empty: no folder list
  bool FolderWords = false;        // folder-name words under the folder list
  QString ExtensionsTitle;
  bool CompleteExtensions = true;  // "jpg" and ".jpg" are added as "*.jpg"; else as typed
  QString FilesTitle;
  QString SizeWord;                // "Size" gives "Size smaller than:"
  QString NamesCaption;            // caption of the name-word switch
  bool FullPathLine = false;       // the "Match full path" switch
  QString NamesHint;               // grey text under the name words
  // Object names of the switches and date-kind lists.
  QString SmallerCheckName, BiggerCheckName, OlderCheckName, NewerCheckName;
  QString OlderKindName, NewerKindName, NamesCheckName, FullPathName;
};

// The settings members the lines of a dialog write at once (N: the settings' size type).
template <class S, class N>
struct TLineMembers {
  bool S::*SmallerOn;
  N S::*SmallerSize;
  std::uint8_t S::*SmallerUnit;
  bool S::*BiggerOn;
  N S::*BiggerSize;
  std::uint8_t S::*BiggerUnit;
  bool S::*OlderOn;
  double S::*OlderDate;
  std::uint8_t S::*OlderDateKind;
  bool S::*NewerOn;
  double S::*NewerDate;
  std::uint8_t S::*NewerDateKind;
  bool S::*FileNamesOn;
  bool S::*MatchFullPath;
};

// The lines as the settings hold them (lists and words aside).
template <class S, class N>
TFileCriteria LinesOf(const S& s, const TLineMembers<S, N>& m) {
  TFileCriteria c;
  c.SmallerOn = s.*m.SmallerOn, c.SmallerSize = s.*m.SmallerSize, c.SmallerUnit = s.*m.SmallerUnit;
  c.BiggerOn = s.*m.BiggerOn, c.BiggerSize = s.*m.BiggerSize, c.BiggerUnit = s.*m.BiggerUnit;
  c.OlderOn = s.*m.OlderOn, c.OlderDate = s.*m.OlderDate, c.OlderDateKind = s.*m.OlderDateKind;
  c.NewerOn = s.*m.NewerOn, c.NewerDate = s.*m.NewerDate, c.NewerDateKind = s.*m.NewerDateKind;
  c.FileNamesOn = s.*m.FileNamesOn, c.MatchFullPath = s.*m.MatchFullPath;
  return c;
}

class TCriteriaLines final : public QWidget {
  Q_OBJECT

public:
  // lastFolder: where the folder browser starts; the chosen folder is stored back.
  TCriteriaLines(const TCriteriaLayout& layout, std::u16string& lastFolder, QWidget* parent);

  // Shows the criteria; the word edits show the texts as stored.
  void Load(const TFileCriteria& criteria, const std::u16string& fileWords,
            const std::u16string& folderWords = {});
  // The criteria as shown: the words trimmed and split at '|', the checked extensions.
  TFileCriteria Criteria() const;
  std::u16string ExtensionsText() const;  // the checked extensions joined by '|'
  std::u16string FileWordsText() const;   // trimmed
  std::u16string FolderWordsText() const;
  std::vector<std::u16string> Folders() const;

  // From now on every change of a line writes its settings member at once.
  template <class S, class N>
  void Bind(S& settings, const TLineMembers<S, N>& m);

  // Folders (null without a folder list) and the filter's folder-name words.
  TDeleteKeyList* FoldersListBox = nullptr;
  QPushButton* AddFolderButton = nullptr;
  QPushButton* RemoveFolderButton = nullptr;
  QCheckBox* FolderNamesCheck = nullptr;
  QLineEdit* FolderWordsEdit = nullptr;
  // Extensions.
  TDeleteKeyList* ExtCheckListBox = nullptr;
  QLineEdit* ExtEdit = nullptr;
  QPushButton* AddButton = nullptr;
  // Files.
  QCheckBox* SmallerCheck = nullptr;
  QSpinBox* SmallerFileSize = nullptr;
  QComboBox* SmallerFileSizeType = nullptr;
  QCheckBox* BiggerCheck = nullptr;
  QSpinBox* BiggerFileSize = nullptr;
  QComboBox* BiggerFileSizeType = nullptr;
  QCheckBox* OlderCheck = nullptr;
  QDateTimeEdit* OlderFilesDateTime = nullptr;
  QComboBox* OlderKind = nullptr;
  QCheckBox* NewerCheck = nullptr;
  QDateTimeEdit* NewerFilesDateTime = nullptr;
  QComboBox* NewerKind = nullptr;
  QCheckBox* NamesCheck = nullptr;
  QLineEdit* FileWordsEdit = nullptr;
  QCheckBox* FullPathCheck = nullptr;  // null without the "Match full path" line

private:
  QWidget* NewFoldersBox(const TCriteriaLayout& layout);
  QWidget* NewExtensionsBox(const TCriteriaLayout& layout);
  QWidget* NewFilesBox(const TCriteriaLayout& layout);
  void UpdateLines();
  void AddExtension();
  void AddFolder();

  bool completeExtensions_;
  std::u16string& lastFolder_;
};

// Binding glue: each control writes its member (the lines update themselves).
void OnToggled(QObject* context, QCheckBox* box, std::function<void(bool)> write);
void OnValue(QObject* context, QSpinBox* spin, std::function<void(int)> write);
void OnIndex(QObject* context, QComboBox* list, std::function<void(std::uint8_t)> write);
void OnDate(QObject* context, QDateTimeEdit* edit, std::function<void(double)> write);

template <class S, class N>
void TCriteriaLines::Bind(S& s, const TLineMembers<S, N>& m) {
  const auto flag = [&](QCheckBox* box, bool S::*member) {
    if (box) OnToggled(this, box, [&s, member](bool on) { s.*member = on; });
  };
  const auto size = [&](QSpinBox* spin, N S::*member) {
    OnValue(this, spin, [&s, member](int v) { s.*member = v; });
  };
  const auto index = [&](QComboBox* list, std::uint8_t S::*member) {
    OnIndex(this, list, [&s, member](std::uint8_t i) { s.*member = i; });
  };
  const auto date = [&](QDateTimeEdit* edit, double S::*member) {
    OnDate(this, edit, [&s, member](double d) { s.*member = d; });
  };
  flag(SmallerCheck, m.SmallerOn), size(SmallerFileSize, m.SmallerSize), index(SmallerFileSizeType, m.SmallerUnit);
  flag(BiggerCheck, m.BiggerOn), size(BiggerFileSize, m.BiggerSize), index(BiggerFileSizeType, m.BiggerUnit);
  flag(OlderCheck, m.OlderOn), date(OlderFilesDateTime, m.OlderDate), index(OlderKind, m.OlderDateKind);
  flag(NewerCheck, m.NewerOn), date(NewerFilesDateTime, m.NewerDate), index(NewerKind, m.NewerDateKind);
  flag(NamesCheck, m.FileNamesOn), flag(FullPathCheck, m.MatchFullPath);
}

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
