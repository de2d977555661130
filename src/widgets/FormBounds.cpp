/*
 * Saves and restores window bounds as one 16-byte binary value in the settings store.
 * SaveFormBounds packs Left, Top, Right and Bottom with PutInt32, and RestoreFormBounds unpacks
 * them with ReadInt32, applying only the coordinates that land on the virtual desktop. The
 * remaining functions fit, test or centre a window against screens or an owner, independent of the
 * store.
 */
#include "widgets/FormBounds.h"

#include "platform/Registry.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QWidget>

#include <array>
#include <cstdint>
#include <vector>

namespace {

// Written in place of Top for a maximised window; Left, Right and Bottom still hold its normal
// bounds.
constexpr std::int32_t kMaximisedTop = -999;

// Little-endian: the byte at at+3 is shifted in first. For example, bytes 19 FC FF FF give
// 0xFFFFFC19, which the cast makes -999. The caller checks that four bytes exist;
// RestoreFormBounds requires exactly 16.
std::int32_t ReadInt32(const std::vector<std::uint8_t>& data, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | data[at + static_cast<std::size_t>(i)];
  return static_cast<std::int32_t>(v);
}

void PutInt32(std::array<std::uint8_t, 16>& data, std::size_t at, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  // Inverse of ReadInt32: the low byte goes first.
  for (std::size_t i = 0; i < 4; ++i) data[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

QRect VirtualDesktop() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->virtualGeometry() : QRect();
}

}  // namespace

bool RestoreFormBounds(QWidget* window, const QString& key) {
  std::vector<std::uint8_t> data;
  // A missing value, or one of any size other than 16 bytes, counts as no stored bounds.
  if (!ReadBinarySetting(key.toStdU16String(), window->objectName().toStdU16String(), data) ||
      data.size() != 16) {
    if (qobject_cast<QMainWindow*>(window)) window->setWindowState(window->windowState() | Qt::WindowMaximized);
    return false;
  }
  const std::int32_t left = ReadInt32(data, 0), top = ReadInt32(data, 4);
  const std::int32_t right = ReadInt32(data, 8), bottom = ReadInt32(data, 12);
  // For a maximised window the stored normal bounds are not applied; only the state is set.
  if (top == kMaximisedTop) {
    window->setWindowState(window->windowState() | Qt::WindowMaximized);
    return true;
  }
  const QRect desktop = VirtualDesktop();
  QPoint pos = window->pos();
  QSize size = window->size();
  // Only the far edges are checked. On a desktop from x 0 to 1920, a left of 1915 (1925 is not
  // below 1920) keeps the current x, while 1900 is applied.
  if (left + 10 < desktop.x() + desktop.width()) pos.setX(left);
  if (top + 10 < desktop.y() + desktop.height()) pos.setY(top);
  // The size needs right > left, so a zero or inverted width keeps the window's current width.
  if (right > desktop.x() && right > left) size.setWidth(right - left);
  if (bottom > desktop.y() && bottom > top) size.setHeight(bottom - top);
  // Maximised is cleared before the resize and move so that they apply to a normal window.
  window->setWindowState(window->windowState() & ~Qt::WindowMaximized);
  // A stored size smaller than the window's minimum size is raised to it.
  window->resize(size.expandedTo(window->minimumSize()));
  window->move(pos);
  return true;
}

void SaveFormBounds(QWidget* window, const QString& key) {
  const bool maximised = window->isMaximized();
  // A maximised window keeps its normal bounds for the next restore from maximised.
  const QRect normal = maximised ? window->normalGeometry() : QRect(window->pos(), window->size());
  std::array<std::uint8_t, 16> data{};
  PutInt32(data, 0, normal.x());
  PutInt32(data, 4, maximised ? kMaximisedTop : normal.y());
  PutInt32(data, 8, normal.x() + normal.width());
  PutInt32(data, 12, normal.y() + normal.height());
  WriteBinarySetting(key.toStdU16String(), window->objectName().toStdU16String(), data.data(),
                     data.size());
}

void FitFormToPrimaryMonitor(QWidget* window) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect work = screen->availableGeometry();
  // The frame counts: the whole window has to fit into the work area.
  const QSize frame = window->frameGeometry().size() - window->size();
  QSize size = window->size();
  // Example: a 1920 x 1040 work area with a 2 x 30 frame shrinks a 2000 x 1200 window to 1918 x
  // 1010, which then centres at the work area's corner.
  size.setWidth(std::min(size.width(), work.width() - frame.width()));
  size.setHeight(std::min(size.height(), work.height() - frame.height()));
  window->resize(size.expandedTo(window->minimumSize()));
  const QSize outer = window->size() + frame;
  window->move(work.x() + (work.width() - outer.width()) / 2,
               work.y() + (work.height() - outer.height()) / 2);
}

bool IsFormOnAnyMonitor(const QWidget* window) {
  const QRect frame = window->frameGeometry();
  for (const QScreen* screen : QGuiApplication::screens()) {
    // Any overlap counts; a single shared pixel is enough.
    if (screen->geometry().intersects(frame)) return true;
  }
  return false;
}

void CenterOnOwner(QWidget* window, const QWidget* owner) {
  QRect area;
  // An invisible owner counts as none. owner->window() makes a child widget centre over its
  // top-level window.
  if (owner && owner->isVisible()) {
    area = owner->window()->frameGeometry();
  } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    area = screen->availableGeometry();
  } else {
    return;
  }
  const QSize size = window->frameGeometry().size();
  window->move(area.x() + (area.width() - size.width()) / 2,
               area.y() + (area.height() - size.height()) / 2);
}
