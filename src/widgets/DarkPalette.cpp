/*
 * Builds dark QPalettes from six base colours through one helper, Make. The two public palettes
 * differ only in the colours they pass to it.
 */
#include "widgets/DarkPalette.h"

#include <QColor>

namespace {

QPalette Make(const QColor& window, const QColor& base, const QColor& alternate, const QColor& text,
              const QColor& button, const QColor& highlight) {
  QPalette p(button, window);  // derives light, dark, mid and shadow from the button colour
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, alternate);
  // Tool tips reuse the window and text colours, so they look like the rest of the dark window.
  p.setColor(QPalette::ToolTipBase, window);
  p.setColor(QPalette::ToolTipText, text);
  // darker(160) shows placeholder text at 100/160 of the text's brightness, dimmer than typed
  // text.
  p.setColor(QPalette::PlaceholderText, text.darker(160));
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, button);
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::BrightText, Qt::red);
  // Links are a lighter shade of the highlight so they stand out on the dark base.
  p.setColor(QPalette::Link, highlight.lighter(150));
  p.setColor(QPalette::Highlight, highlight);
  p.setColor(QPalette::HighlightedText, Qt::white);
  // darker(200) halves the brightness: text grey 230 becomes 115 for disabled widgets.
  const QColor disabled = text.darker(200);
  p.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
  p.setColor(QPalette::Disabled, QPalette::Text, disabled);
  p.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
  // Disabled Light equals the window colour, so anything a style draws in it blends into the
  // background.
  p.setColor(QPalette::Disabled, QPalette::Light, window);
  return p;
}

}  // namespace

QPalette DarkFusionPalette() {
  return Make(QColor(53, 53, 53), QColor(25, 25, 25), QColor(53, 53, 53), QColor(230, 230, 230),
              QColor(53, 53, 53), QColor(42, 130, 218));
}

QPalette DarkDesktopPalette() {
  return Make(QColor(36, 36, 36), QColor(30, 30, 30), QColor(48, 48, 48), QColor(238, 238, 236),
              QColor(58, 58, 58), QColor(53, 132, 228));
}
