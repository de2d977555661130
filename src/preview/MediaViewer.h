#pragma once
// Plays audio and video with Qt Multimedia: a player with a play/pause button and a position
// slider. Nothing starts by itself and nothing loops. Close() stops the player and releases
// the file.
#include "preview/PreviewFile.h"

#include <QWidget>

#include <string>

class QAudioOutput;
class QLabel;
class QMediaPlayer;
class QSlider;
class QToolButton;
class QVideoWidget;

class TMediaViewer : public QWidget {
  Q_OBJECT

public:
  explicit TMediaViewer(QWidget* parent = nullptr);
  ~TMediaViewer() override;

  bool Open(const std::u16string& path);
  void Close();
  bool IsOpen() const { return fd_.Valid(); }
  QMediaPlayer* Player();

private:
  void EnsurePlayer();
  void UpdateTime();

  TFileDescriptor fd_;
  QMediaPlayer* player_ = nullptr;
  QAudioOutput* audio_ = nullptr;
  QVideoWidget* video_ = nullptr;
  QToolButton* playButton_ = nullptr;
  QSlider* slider_ = nullptr;
  QLabel* time_ = nullptr;
};
