#pragma once
// The images of the main window: the icon theme's image first, our own drawing otherwise,
// each with a grey copy for the disabled state.
#include <QIcon>

#include "widgets/ImgTools.h"  // GrayscaleImage

// Image names of the toolbar, menus and status icons.
enum class TMainImage {
  Stop, Info, Help, New, Open, Save, Settings, Play, Auto, Search, AddFolder, Filter, Quick,
  Pause, Mail, Tell, Lock, Home
};

// The image at the given size list (16 or 32 pixels), with the grey disabled copy.
QIcon MainImage(TMainImage image, int size = 32);
// File-type icons come from the Adwaita theme when the desktop names no theme.
void UseFileTypeIconFallback();
