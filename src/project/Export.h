#pragma once
// The CSV and XML exports of a result, and the export to a list of targets.
#include <string>
#include <string_view>

#include "project/ExportTargets.h"
#include "project/Project.h"

// The first line of the CSV export (without its line end).
inline constexpr std::string_view CsvHeader =
    "Checked, Line, FileName, Folder, FileSize, ModifiedDateTime, CreatedDateTime, "
    "AccessedDateTime, Similarity, Group";

// Appends one CSV field (RFC 4180): a field with a comma, a line break or a double quote is
// put in double quotes, its quotes doubled. Everything else is written as it is.
void AppendCsvField(std::string& out, std::u16string_view field);

// The export texts (UTF-8, CR LF line ends; the XML text has no line end after its last
// line).
std::string BuildCsvExport(const TDFinder& finder, const TProjectProgress& progress = {});
std::string BuildXmlExport(const TDFinder& finder, const TProjectProgress& progress = {});

// The status text a window shows while ExportToTargets runs.
inline constexpr std::u16string_view ExportingStatusText = u"Exporting... Please Wait...";

// Writes every target of a ';'-separated list with the writer its extension selects
// (".csv", ".xml", ".vltr" exactly; others are skipped). The extension is taken before
// "{DATE}" and "{TIME}" are replaced. A CSV or XML target that cannot be written ends the
// run; a project target that cannot be written does not stop the later targets. A failure
// holds the texts of every target that failed, one a line, and the code of the first.
TResult ExportToTargets(TProject& project, std::u16string_view targets);

// The "-exp" and "-s" switches after a completed scan: exports when asked. The result says
// whether the program should end; error holds what failed.
struct TCommandLineExportResult {
  bool Terminate = false;
  bool Ok = true;
  std::u16string Error;
};
TCommandLineExportResult RunCommandLineExport(TProject& project,
                                              const std::vector<std::u16string>& params);
