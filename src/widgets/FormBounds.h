#pragma once
// Window bounds kept in the settings store: key RegistryRoot + key ("MainForm",
// "BrowseForm"), one 16-byte binary value named after the window's object name, holding four
// signed 32-bit little-endian integers Left, Top, Right, Bottom. Top is -999 for a maximised
// window. Left/Top are the outer (frame) position; Right - Left and Bottom - Top are the
// window's own size, so a round trip keeps the size exactly whatever frame the desktop draws.
#include <QString>

class QWidget;

// Applies the stored bounds. Without stored bounds (the first start) a QMainWindow is
// maximised and any other window keeps its designed position and size. Coordinates that lie
// outside the virtual desktop are not applied. Returns true when bounds were stored.
bool RestoreFormBounds(QWidget* window, const QString& key);
// Stores the window's bounds (its normal bounds with Top -999 when maximised).
void SaveFormBounds(QWidget* window, const QString& key);
// Pulls the window into the primary screen's work area: it is shrunk to fit and centred.
void FitFormToPrimaryMonitor(QWidget* window);
// True when some screen shows a part of the window (false when its monitor is gone).
bool IsFormOnAnyMonitor(const QWidget* window);
// Centres the window over its owner (or the primary screen without one).
void CenterOnOwner(QWidget* window, const QWidget* owner);
