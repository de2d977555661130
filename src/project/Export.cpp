/*
 * Turns a finder's groups of file records into CSV or XML text held in one string, writes it to a
 * path, and runs a list of export targets. The builders walk GroupList in order, so the CSV line
 * numbers and the XML progress counts run across all groups. BuildAndWrite turns running out of
 * memory while building or writing into an ENOMEM result. AddFailure joins the messages of several
 * failed targets.
 */
#include "project/Export.h"

#include <cerrno>
#include <charconv>
#include <new>
#include <stdexcept>

#include "platform/FileTime.h"
#include "project/FileImage.h"
#include "project/ProjectFormat.h"

namespace {

void AppendInt(std::string& out, std::int64_t value) {
  // 24 bytes hold any int64 in decimal (at most 20 characters with the sign), so to_chars cannot
  // run out of room.
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr);
}

void AppendDateText(std::string& out, std::uint64_t fileTime) {
  AppendCsvField(out, FileTimeToDisplayText(fileTime));
}

void AppendXmlDate(std::string& out, std::uint64_t fileTime) {
  AppendExportEscaped(out, FileTimeToDisplayText(fileTime));
}

// A reserve guess: 256 bytes, plus 32 per group header, plus per record a fixed perFile and the
// path lengths in UTF-16 units. A wrong guess only costs a regrow.
std::size_t EstimateSize(const TDFinder& finder, std::size_t perFile) {
  std::size_t bytes = 256;
  for (const auto& group : finder.GroupList) {
    bytes += 32;
    for (const TDImage* record : *group)
      bytes += perFile + record->Folder.size() + record->FileName.size();
  }
  return bytes;
}

// A failed write keeps its code and gets the target path put in front of its message.
TResult WriteExport(const std::u16string& path, const std::string& text) {
  const TResult written = WriteFileReplacing(path, text);
  if (written) return written;
  return TResult::Failure(written.Code, u"Error while exporting to " + path + u"\r\n" + written.Message);
}

}  // namespace

void AppendCsvField(std::string& out, std::u16string_view field) {
  if (field.find_first_of(u",\r\n\"") == std::u16string_view::npos) {
    AppendUtf8(out, field);
    return;
  }
  // In the quoted form, each '"' is copied with the text before it and then written once more. For
  // a"b the output is "a""b".
  out.push_back('"');
  std::size_t start = 0;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != u'"') continue;
    AppendUtf8(out, field.substr(start, i + 1 - start));
    out.push_back('"');
    start = i + 1;
  }
  AppendUtf8(out, field.substr(start));
  out.push_back('"');
}

std::string BuildCsvExport(const TDFinder& finder, const TProjectProgress& progress) {
  std::string out;
  out.reserve(EstimateSize(finder, 120));
  out += CsvHeader;
  out += "\r\n";
  // The Line column counts records from 1 across all groups, not per group, and progress is
  // reported with that count every ProgressEvery records.
  std::int64_t line = 1;
  for (const auto& group : finder.GroupList) {
    for (const TDImage* record : *group) {
      // The columns follow the order of CsvHeader, so changing one means changing the other.
      AppendInt(out, record->CheckState);
      out.push_back(',');
      AppendInt(out, line);
      out.push_back(',');
      AppendCsvField(out, record->FileName);
      out.push_back(',');
      AppendCsvField(out, record->Folder.str());
      out.push_back(',');
      AppendInt(out, record->Size);
      out.push_back(',');
      AppendDateText(out, record->ModifiedTime);
      out.push_back(',');
      AppendDateText(out, record->CreatedTime);
      out.push_back(',');
      AppendDateText(out, record->AccessedTime);
      out.push_back(',');
      out += FloatToDotText(record->Similarity);
      out.push_back(',');
      AppendInt(out, group->GroupNumber);
      out += "\r\n";
      if (line % ProgressEvery == 0 && progress) progress(line);
      ++line;
    }
  }
  return out;
}

std::string BuildXmlExport(const TDFinder& finder, const TProjectProgress& progress) {
  std::string out;
  out.reserve(EstimateSize(finder, 260));
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Project>\r\n";
  std::int64_t files = 0;
  for (const auto& group : finder.GroupList) {
    out += "\t<G Number=\"";
    AppendInt(out, group->GroupNumber);
    out += "\">\r\n";
    for (const TDImage* record : *group) {
      out += "\t\t<File FileName=\"";
      // FileName holds the folder text followed directly by the file name, both escaped.
      AppendExportEscaped(out, record->Folder.str());
      AppendExportEscaped(out, record->FileName);
      out += "\" FileSize=\"";
      AppendInt(out, record->Size);
      out += "\" ModifiedFileDate=\"";
      AppendXmlDate(out, record->ModifiedTime);
      out += "\" CreatedFileDate=\"";
      AppendXmlDate(out, record->CreatedTime);
      out += "\" AccessedFileDate=\"";
      AppendXmlDate(out, record->AccessedTime);
      out += "\" Similarity=\"";
      out += FloatToDotText(record->Similarity);
      out += "\" Checked=\"";
      AppendInt(out, record->CheckState);
      out += "\" />\r\n";
      // files is the running record count; progress receives it after the increment, so the first
      // report comes at record ProgressEvery.
      if (++files % ProgressEvery == 0 && progress) progress(files);
    }
    out += "\t</G>\r\n";
  }
  out += "</Project>";
  return out;
}

namespace {

// Builds the text, then writes it; a text too large for the memory is reported as such.
template <class Build>
TResult BuildAndWrite(const std::u16string& path, Build build) {
  // Either exception, whether from building or from writing the string, becomes the same ENOMEM
  // failure naming the path.
  try {
    return WriteExport(path, build());
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return TResult::Failure(ENOMEM, u"Error while exporting to " + path +
                                      u"\r\nThere is not enough memory for it.");
}

// Adds a failure to the ones before it: the messages one a line, the first code kept.
void AddFailure(TResult& all, const TResult& failure) {
  // An ok result means no failure yet, so the first failure replaces it whole and its code stays;
  // later ones only add their message on a new line.
  if (all) {
    all = failure;
    return;
  }
  all.Message += u"\r\n" + failure.Message;
}

}  // namespace

TResult TProject::ExportCsv(const std::u16string& path) {
  return BuildAndWrite(path, [&] { return BuildCsvExport(Finder, OnProgress); });
}

TResult TProject::ExportXml(const std::u16string& path) {
  return BuildAndWrite(path, [&] { return BuildXmlExport(Finder, OnProgress); });
}

TResult ExportToTargets(TProject& project, std::u16string_view targets) {
  TResult all;
  // Each target is classified by its extension before placeholders are expanded, so an item with
  // an unknown extension never reads the clock.
  for (const std::u16string& item : ParseTargetList(targets)) {
    const TExportKind kind = ExportKindOf(item);
    if (kind == TExportKind::None) continue;
    const std::u16string path = ExpandDateTimePlaceholders(item);
    switch (kind) {
      case TExportKind::Csv:
        // A CSV or XML failure returns at once and skips the rest of the list, while a project
        // save failure is collected and the loop continues.
        if (const TResult written = project.ExportCsv(path); !written) {
          AddFailure(all, written);
          return all;
        }
        break;
      case TExportKind::Xml:
        if (const TResult written = project.ExportXml(path); !written) {
          AddFailure(all, written);
          return all;
        }
        break;
      case TExportKind::Project:
        if (const TResult saved = project.SaveAs(path); !saved) AddFailure(all, saved);
        break;
      case TExportKind::None:
        break;
    }
  }
  return all;
}

TCommandLineExportResult RunCommandLineExport(TProject& project,
                                              const std::vector<std::u16string>& params) {
  TCommandLineExportResult result;
  const TCommandLineExport request = ParseCommandLineExport(params);
  // Without an export request, Ok stays true and Error stays empty; Terminate is passed on either
  // way.
  if (request.Export) {
    const TResult exported = ExportToTargets(project, request.Targets);
    result.Ok = exported.ok();
    result.Error = exported.Message;
  }
  result.Terminate = request.Terminate;
  return result;
}
