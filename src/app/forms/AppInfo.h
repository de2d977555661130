#pragma once
// Program name, version and title, fixed at start-up and read everywhere.
#include <QString>

// "Veltrosa".
extern const QString ProductName;
// The four parts of the program version (major.minor.release.build) from the build.
QString AppVersion();
// ProductName, a blank and AppVersion; 64-bit builds add " (64-bit)".
QString AppTitle();
