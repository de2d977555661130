#pragma once
// The bold caption bar on top of the window's side panels ("Folders", "Scan").
#include <QString>

class QLabel;
class QWidget;

QLabel* PanelCaption(const QString& text, QWidget* parent);
