#pragma once
// The export target list of the command line ("-exp a.csv;b.xml;c.vltr") and its placeholders.
#include <string>
#include <string_view>
#include <vector>

// Splits a target list at ';'. Blanks next to a path belong to it; a path in double quotes
// loses them (a doubled quote inside stands for one, and ';' inside quotes does not split);
// an empty or blank last item is dropped.
std::vector<std::u16string> ParseTargetList(std::u16string_view list);

// The extension of a target as written: from the last dot after the last '/', dot
// included; empty when there is none.
std::u16string TargetExtension(std::u16string_view target);

// Which writer a target's extension selects. Only the exact lower-case forms count.
enum class TExportKind { None, Csv, Xml, Project };
TExportKind ExportKindOf(std::u16string_view target);

// Replaces every "{DATE}" by the current date (the user's short date format) and every
// "{TIME}" by the current time (long time format), with '-' in place of the date and time
// separators so the result can be part of a file name. Other spellings ("{date}") stay.
std::u16string ExpandDateTimePlaceholders(std::u16string_view text);

// The same with the date and time texts given (for tests and for one moment used twice).
std::u16string ExpandDateTimePlaceholders(std::u16string_view text, std::u16string_view date,
                                          std::u16string_view time);

// What the switches "-exp LIST" and "-s" ask for. params are the command-line parameters
// without the program name. With fewer than two parameters nothing is asked.
struct TCommandLineExport {
  bool Export = false;       // "-exp" (any letter case) found with a non-empty list after it
  std::u16string Targets;    // that list
  bool Terminate = false;    // "-s" (any letter case) given
};
TCommandLineExport ParseCommandLineExport(const std::vector<std::u16string>& params);
