#pragma once
// Conversions between the UTF-16 strings below the windows and QString.
#include <QString>

#include <string>
#include <string_view>

inline QString Q(const std::u16string& text) { return QString::fromStdU16String(text); }
// A copy of a text held elsewhere (a record's name, say).
inline QString QCopy(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}
inline std::u16string U16(const QString& text) { return text.toStdU16String(); }
