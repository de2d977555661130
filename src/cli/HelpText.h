#pragma once
// The --help texts of veltrosa-cli (complete enough to serve as its manual) and --version.
#include <string>

namespace veltrosa::cli {

// The help of one command ("scan", "show", "export", "perform"), or of all when empty.
std::string HelpText(const std::string& topic);
std::string VersionText();
// One line pointing at --help, printed after a usage error.
std::string UsageHint(const std::string& topic);

}  // namespace veltrosa::cli
