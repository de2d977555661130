#pragma once
// Position setter used for every progress bar of the program: the new position is drawn at
// once (no style animation lagging behind, no repaint left for later).
class QProgressBar;

void SetPositionNow(QProgressBar* bar, int value);
