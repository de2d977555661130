// veltrosa-cli: placeholder until the command-line front end lands.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::puts("veltrosa-cli 0.1.0");
    return 0;
  }
  std::puts("Usage: veltrosa-cli scan|show|export ... (see --help)");
  return argc > 1 ? 2 : 0;
}
