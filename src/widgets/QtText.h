#pragma once
// Conversions between the UTF-16 strings below the windows and QString.
#include <QString>

#include <string>

inline QString Q(const std::u16string& text) { return QString::fromStdU16String(text); }
inline std::u16string U16(const QString& text) { return text.toStdU16String(); }
