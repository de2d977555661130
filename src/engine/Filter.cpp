/*
 * Keeps the filter's lists in step with their '|' texts and answers the walker's match test for
 * one entry through the shared criteria code.
 */
#include "engine/Filter.h"

#include "platform/DelimitedText.h"
#include "platform/DirList.h"
#include "platform/FileTime.h"

// The older and newer dates start at construction time, not at zero.
TFilter::TFilter() { OlderDate = NewerDate = NowDateTime(); }

void TFilter::SetExtensionsText(std::u16string_view text) {
  ExtensionsText.assign(text);
  Extensions = SplitDelimitedText(ExtensionsText, u'|');
}

void TFilter::SetFileWordsText(std::u16string_view text) {
  FileWordsText.assign(text);
  FileWords = SplitDelimitedText(FileWordsText, u'|');
}

void TFilter::SetFolderWordsText(std::u16string_view text) {
  FolderWordsText.assign(text);
  FolderWords = SplitDelimitedText(FolderWordsText, u'|');
}

bool TFilter::Matches(std::u16string_view d, const TDirEntry& entry) const {
  const TCriteriaFile file = CriteriaFileOf(d, entry);
  // Mode 0 asks for any hit; every other value asks for every counting line to hit.
  return Mode == 0 ? MatchesAnyCriterion(*this, file) : MatchesEveryCriterion(*this, file);
}
