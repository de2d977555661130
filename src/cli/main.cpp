// veltrosa-cli: the headless front end (scan, show, export, perform).
#include "cli/CliMain.h"

int main(int argc, char** argv) { return veltrosa::cli::RunCli(argc, argv); }
