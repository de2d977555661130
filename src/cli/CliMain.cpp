/*
 * Runs the command line. RunCli parses the arguments; on a usage error it prints the error and a
 * hint for the command named first, then returns 2. Otherwise scan and perform get the stop signal
 * handlers before Dispatch hands the options to that command's runner, whose return value becomes
 * the exit status. An exception that escapes a command is printed and gives status 1.
 */
#include "cli/CliMain.h"

#include <exception>
#include <new>
#include <string>
#include <vector>

#include "cli/CliOptions.h"
#include "cli/CliOutput.h"
#include "cli/HelpText.h"
#include "cli/PerformCommand.h"
#include "cli/ProjectCommands.h"
#include "cli/ScanCommand.h"
#include "cli/StopSignals.h"

namespace veltrosa::cli {

namespace {

// Help and version write their text and take their status from FinishOut; the other commands
// return their own status. A command value outside the switch gives 2.
int Dispatch(const CliOptions& o) {
  switch (o.Cmd) {
    case Command::Help:
      WriteOut(HelpText(o.HelpTopic));
      return FinishOut();
    case Command::Version:
      WriteOut(VersionText());
      return FinishOut();
    case Command::Scan: return RunScanCommand(o);
    case Command::Show: return RunShowCommand(o);
    case Command::Export: return RunExportCommand(o);
    case Command::Perform: return RunPerformProjectCommand(o);
  }
  return 2;
}

// The usage hint names a command only when a known command is the first argument; anything else
// gives the general hint with an empty topic.
std::string TopicOf(const std::vector<std::string>& args) {
  if (args.empty()) return {};
  const std::string& c = args[0];
  return c == "scan" || c == "show" || c == "export" || c == "perform" ? c : std::string();
}

}  // namespace

int RunCli(int argc, char** argv) {
  IgnoreBrokenPipe();
  // argv[0] is the program name and is skipped; argc 0 gives an empty list.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  ParseResult parsed = ParseCommandLine(args);
  if (!parsed.Ok()) {
    PrintError(parsed.Error);
    std::fprintf(stderr, "%s\n", UsageHint(TopicOf(args)).c_str());
    return 2;
  }
  // show and export keep the default signal actions: nothing is half done when they end.
  if (parsed.Options.Cmd == Command::Scan || parsed.Options.Cmd == Command::Perform)
    InstallStopSignals();
  try {
    return Dispatch(parsed.Options);
  } catch (const std::bad_alloc&) {
    PrintError("out of memory");
  } catch (const std::exception& e) {
    PrintError(e.what());
  }
  return 1;
}

}  // namespace veltrosa::cli
