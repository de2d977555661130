/*
 * Turns a start's raw argument bytes into paths, export switches and errors, and sorts absolute
 * paths into folders, one project and error sentences using stat. It also builds and reads the
 * message a second start sends to the running window. The decoder returns Incomplete for any valid
 * prefix, so a reader can keep adding bytes and decode again.
 */
#include "app/start/StartRequest.h"

#include "platform/PathCodec.h"

#include <QDir>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <sys/stat.h>

namespace {

const std::string kOpenHeader = "VELTROSA-OPEN 1\n";

// Compares whole strings ASCII case-insensitively: "-EXP" matches "-exp", but "-expx" does not,
// because both ends have to be reached together.
bool SameAscii(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return i == a.size() && !b[i];
}

QString PathText(const std::string& bytes) { return QString::fromStdU16String(DecodePath(bytes)); }

std::string PathBytes(const QString& path) { return EncodePath(path.toStdU16String()); }

// The suffix check ignores case, so "A.VLTR" is a project name.
bool IsProjectName(const QString& path) { return path.endsWith(QStringLiteral(".vltr"), Qt::CaseInsensitive); }

}  // namespace

TStartArguments ParseStartArguments(const std::vector<std::string>& args, const std::string& workingDir) {
  TStartArguments result;
  bool pathsOnly = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // "-exp" takes the next argument as its target whatever it looks like, even "--" or "-s". As
    // the last argument, it stands alone.
    if (!pathsOnly && SameAscii(arg, "-exp")) {
      result.Switches.push_back(DecodePath(arg));
      if (i + 1 < args.size()) result.Switches.push_back(DecodePath(args[++i]));
      continue;
    }
    if (!pathsOnly && SameAscii(arg, "-s")) {
      result.Switches.push_back(DecodePath(arg));
      continue;
    }
    if (!pathsOnly && arg == "--") {
      pathsOnly = true;
      continue;
    }
    if (arg.empty()) continue;
    // A lone "-" also lands here as an unknown option. After "--" no argument is treated as an
    // option.
    if (!pathsOnly && arg[0] == '-') {
      result.Errors << QStringLiteral("Unknown option %1 (veltrosa --help lists the options).").arg(PathText(arg));
      continue;
    }
    // Relative paths are joined to workingDir and then cleaned: with "/home/u" and "../x", the
    // result is "/home/x".
    const std::string absolute = arg[0] == '/' ? arg : workingDir + "/" + arg;
    result.Paths << QDir::cleanPath(PathText(absolute));
  }
  return result;
}

TStartRequest ClassifyStartPaths(const QStringList& paths) {
  TStartRequest request;
  for (const QString& path : paths) {
    struct stat st {};
    // A path that is not absolute is reported as not found without touching the disk. stat follows
    // links, so a link to a folder counts as a folder.
    if (!path.startsWith(QLatin1Char('/')) || ::stat(PathBytes(path).c_str(), &st) != 0) {
      request.Errors << QStringLiteral("%1 was not found. Check the path, or add the folder with Add Folder.").arg(path);
    } else if (S_ISDIR(st.st_mode)) {
      if (!request.Folders.contains(path)) request.Folders << path;
    } else if (S_ISREG(st.st_mode) && IsProjectName(path)) {
      if (request.Project.isEmpty())
        request.Project = path;
      else
        request.Errors << QStringLiteral("%1 was not opened: one project is shown at a time. Open it with Open Project.").arg(path);
    } else {
      request.Errors << QStringLiteral("%1 is neither a folder nor a Veltrosa project (.vltr). Choose a folder to scan or a project file.")
                            .arg(path);
    }
  }
  return request;
}

std::string EncodeOpenMessage(const QStringList& paths) {
  // For example, the paths "/a" and "/b" give "VELTROSA-OPEN 1\n2\n/a\0/b\0".
  std::string message = kOpenHeader + std::to_string(paths.size()) + "\n";
  for (const QString& path : paths) {
    message += PathBytes(path);
    message += '\0';
  }
  return message;
}

TOpenMessageState DecodeOpenMessage(const std::string& message, QStringList& paths) {
  if (message.size() > kMaxOpenMessageBytes) return TOpenMessageState::Invalid;
  // Only as much of the header as has arrived is compared, so "VELT" alone is a valid prefix and
  // yields Incomplete.
  const std::size_t headerPart = std::min(message.size(), kOpenHeader.size());
  if (message.compare(0, headerPart, kOpenHeader, 0, headerPart) != 0) return TOpenMessageState::Invalid;
  const std::size_t countEnd = message.find('\n', kOpenHeader.size());
  if (countEnd == std::string::npos)
    return message.size() - headerPart > 5 ? TOpenMessageState::Invalid : TOpenMessageState::Incomplete;
  int count = -1;
  const char* first = message.data() + kOpenHeader.size();
  const char* last = message.data() + countEnd;
  const auto [end, ec] = std::from_chars(first, last, count);
  // An empty count, a sign, any other character, or a number out of range is Invalid.
  if (ec != std::errc() || end != last || first == last || count < 0 || count > kMaxOpenPaths)
    return TOpenMessageState::Invalid;
  QStringList read;
  std::size_t pos = countEnd + 1;
  while (read.size() < count) {
    const std::size_t stop = message.find('\0', pos);
    if (stop == std::string::npos) return TOpenMessageState::Incomplete;
    const std::string path = message.substr(pos, stop - pos);
    if (path.empty() || path[0] != '/') return TOpenMessageState::Invalid;
    read << PathText(path);
    pos = stop + 1;
  }
  // Bytes after the last announced path make the message Invalid. paths is written only when the
  // whole message is Complete.
  if (pos != message.size()) return TOpenMessageState::Invalid;
  paths = read;
  return TOpenMessageState::Complete;
}
