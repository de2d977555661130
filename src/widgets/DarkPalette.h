#pragma once
// Dark palettes like those dark desktop themes give Qt programs: for the screenshot tool and
// the tests that look at the windows in dark colours.
#include <QPalette>

// The usual dark palette of the Fusion style (window #353535, base #191919).
QPalette DarkFusionPalette();
// The colours of a GNOME-like dark theme (Adwaita dark), for the platform's own style.
QPalette DarkDesktopPalette();
