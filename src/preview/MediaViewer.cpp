/*
 * Plays a file's audio and video in a widget with a video area over a control row of play button,
 * position slider and time label. The player and its audio output are created on the first Open
 * and kept afterwards. Open holds the file's descriptor in fd_ and gives the player the
 * descriptor's /proc path, so the file stays open while the player reads it. Close stops the
 * player, clears its source, closes the descriptor and resets the controls. The controls do
 * nothing until a player exists; positions and durations are in milliseconds.
 */
#include "preview/MediaViewer.h"

#include <QAudioOutput>
#include <QBoxLayout>
#include <QLabel>
#include <QMediaPlayer>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVideoWidget>

namespace {
// E.g. 3725000 ms gives "1:02:05" and 65000 ms gives "1:05".
QString TimeText(qint64 ms) {
  const qint64 s = ms / 1000;
  return s >= 3600 ? QStringLiteral("%1:%2:%3").arg(s / 3600).arg(s / 60 % 60, 2, 10, QChar(u'0')).arg(s % 60, 2, 10, QChar(u'0'))
                   : QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QChar(u'0'));
}
}  // namespace

TMediaViewer::TMediaViewer(QWidget* parent) : QWidget(parent) {
  // Before the first multimedia object picks the backend: Qt's FFmpeg backend comes with Qt
  // Multimedia itself; the GStreamer one depends on which GStreamer plugins happen to be
  // installed (and crashes without the base set).
  if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "ffmpeg");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  video_ = new QVideoWidget(this);
  layout->addWidget(video_, 1);
  auto* controls = new QHBoxLayout;
  controls->setContentsMargins(4, 2, 4, 2);
  playButton_ = new QToolButton(this);
  playButton_->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
  playButton_->setToolTip(tr("Play"));
  slider_ = new QSlider(Qt::Horizontal, this);
  time_ = new QLabel(QStringLiteral("0:00 / 0:00"), this);
  controls->addWidget(playButton_);
  controls->addWidget(slider_, 1);
  controls->addWidget(time_);
  layout->addLayout(controls);
  connect(playButton_, &QToolButton::clicked, this, [this] {
    if (!player_) return;
    // Toggles between pause and play from the player's own state.
    if (player_->playbackState() == QMediaPlayer::PlayingState) player_->pause();
    else player_->play();
  });
  // sliderMoved comes only from the user dragging, so only a drag seeks.
  connect(slider_, &QSlider::sliderMoved, this, [this](int value) {
    if (player_) player_->setPosition(value);
  });
}

TMediaViewer::~TMediaViewer() { Close(); }

void TMediaViewer::EnsurePlayer() {
  if (player_) return;
  player_ = new QMediaPlayer(this);
  audio_ = new QAudioOutput(this);
  player_->setAudioOutput(audio_);
  player_->setVideoOutput(video_);
  // One pass through the media.
  player_->setLoops(1);
  connect(player_, &QMediaPlayer::durationChanged, this, [this](qint64 d) {
    // The slider counts in milliseconds, the same unit as the player's positions.
    slider_->setRange(0, static_cast<int>(d));
    UpdateTime();
  });
  connect(player_, &QMediaPlayer::positionChanged, this, [this](qint64 p) {
    // While the user holds the slider, playback does not move it under the mouse.
    if (!slider_->isSliderDown()) slider_->setValue(static_cast<int>(p));
    UpdateTime();
  });
  connect(player_, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState state) {
    const bool playing = state == QMediaPlayer::PlayingState;
    playButton_->setIcon(style()->standardIcon(playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
    playButton_->setToolTip(playing ? tr("Pause") : tr("Play"));
  });
}

QMediaPlayer* TMediaViewer::Player() { return player_; }

void TMediaViewer::UpdateTime() {
  if (player_) time_->setText(TimeText(player_->position()) + QStringLiteral(" / ") + TimeText(player_->duration()));
}

bool TMediaViewer::Open(const std::u16string& path) {
  // Releases the previous file before the new one is opened.
  Close();
  fd_ = OpenPreviewFile(path);
  if (!fd_.Valid()) return false;
  EnsurePlayer();
  // The player reads through our descriptor, so any file name works.
  player_->setSource(QUrl::fromLocalFile(QStringLiteral("/proc/self/fd/%1").arg(fd_.Get())));
  return true;
}

void TMediaViewer::Close() {
  if (player_) {
    player_->stop();
    // The source is cleared before the descriptor it reads through is closed.
    player_->setSource(QUrl());
  }
  fd_.Close();
  slider_->setRange(0, 0);
  time_->setText(QStringLiteral("0:00 / 0:00"));
}
