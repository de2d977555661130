#pragma once
// The entry of veltrosa-cli: parses the command line and runs the command.
// Exit status: 0 done, 1 error, 2 wrong usage, 128 + signal when stopped by SIGINT/SIGTERM.
namespace veltrosa::cli {

int RunCli(int argc, char** argv);

}  // namespace veltrosa::cli
