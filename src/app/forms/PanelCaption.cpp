/*
 * Builds a panel's bold, padded caption label, filled with the palette's Mid colour and drawn in
 * BrightText.
 */
#include "app/forms/PanelCaption.h"

#include <QLabel>

QLabel* PanelCaption(const QString& text, QWidget* parent) {
  auto* caption = new QLabel(text, parent);
  QFont bold = caption->font();
  bold.setBold(true);
  caption->setFont(bold);
  caption->setContentsMargins(6, 4, 6, 4);
  caption->setAutoFillBackground(true);
  caption->setBackgroundRole(QPalette::Mid);
  caption->setForegroundRole(QPalette::BrightText);
  return caption;
}
