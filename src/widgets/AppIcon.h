#pragma once
// The program's icon: the theme's "veltrosa" icon when installed, else the copy compiled into
// the program.
#include <QIcon>

QIcon AppIcon();
