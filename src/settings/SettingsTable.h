#pragma once
// The settings named once: a table of {key, name, member, default, kind} per settings object
// drives both reading the store and the values written back, so a setting is added in one
// line. Used by TSettings and by the scan filter's settings.
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/Registry.h"
#include "platform/TextCompare.h"

enum class TSettingKind {
  Bool,      // dword 0/1
  Int,       // dword; 64-bit members keep their low 32 bits
  Index,     // dword read as a list index 0..Max (out of range gives the default)
  Float,     // 8-byte real; a non-finite value gives the default
  Text,      // string; with a SetText the text is trimmed and handed to it (it re-splits a list)
  Date,      // 8-byte date-time, with its legacy packed form LegacyKey read once
  Inverted,  // a "show" flag stored as the text "0" (show, also when missing) or "-1"
};

template <class T>
using TSettingMember = std::variant<bool T::*, std::int32_t T::*, std::int64_t T::*,
                                    std::uint8_t T::*, float T::*, double T::*,
                                    std::u16string T::*>;

template <class T>
struct TSettingField {
  const char16_t* Key;    // value name in the store
  const char* Name;       // the member's name, for messages and tests
  TSettingMember<T> Member;
  double Default;         // numbers and flags (texts default to empty, dates to now)
  TSettingKind Kind;
  int Max = 0;                                      // Index
  const char16_t* LegacyKey = nullptr;              // Date
  void (T::*SetText)(std::u16string_view) = nullptr;  // Text
};

namespace settings_table {

template <class T, class Value>
void Assign(T& object, const TSettingMember<T>& member, Value value) {
  std::visit([&](auto pointer) {
    using M = std::remove_reference_t<decltype(object.*pointer)>;
    if constexpr (std::is_same_v<M, std::u16string> == std::is_same_v<Value, std::u16string>)
      object.*pointer = static_cast<M>(value);
  }, member);
}

template <class T>
std::int64_t IntOf(const T& object, const TSettingMember<T>& member) {
  return std::visit([&](auto pointer) -> std::int64_t {
    using M = std::remove_cvref_t<decltype(object.*pointer)>;
    if constexpr (std::is_integral_v<M>) return static_cast<std::int64_t>(object.*pointer);
    else if constexpr (std::is_floating_point_v<M>) return static_cast<std::int64_t>(object.*pointer);
    else return 0;
  }, member);
}

template <class T>
double RealOf(const T& object, const TSettingMember<T>& member) {
  return std::visit([&](auto pointer) -> double {
    using M = std::remove_cvref_t<decltype(object.*pointer)>;
    if constexpr (std::is_arithmetic_v<M>) return static_cast<double>(object.*pointer);
    else return 0.0;
  }, member);
}

template <class T>
const std::u16string& TextOf(const T& object, const TSettingMember<T>& member) {
  static const std::u16string empty;
  const auto* pointer = std::get_if<std::u16string T::*>(&member);
  return pointer ? object.**pointer : empty;
}

}  // namespace settings_table

// Reads every field of the table from section; a missing, damaged or wrongly typed value
// gives its default. now: the default of dates.
template <class T>
void LoadSettingFields(T& object, std::u16string_view section,
                       std::span<const TSettingField<T>> fields, double now) {
  using namespace settings_table;
  for (const TSettingField<T>& f : fields) {
    switch (f.Kind) {
      case TSettingKind::Bool:
        Assign(object, f.Member, ReadBoolSetting(section, f.Key, f.Default != 0));
        break;
      case TSettingKind::Int:
        Assign(object, f.Member, ReadIntSetting(section, f.Key, static_cast<std::int32_t>(f.Default)));
        break;
      case TSettingKind::Index:
        Assign(object, f.Member,
               ReadIndexSetting(section, f.Key, f.Max, static_cast<std::uint8_t>(f.Default)));
        break;
      case TSettingKind::Float: {
        const double value = ReadFloatSetting(section, f.Key, f.Default);
        Assign(object, f.Member, std::isfinite(value) ? value : f.Default);
        break;
      }
      case TSettingKind::Text: {
        std::u16string text = ReadStringSetting(section, f.Key, u"");
        if (f.SetText)
          (object.*f.SetText)(TrimText(text));
        else
          Assign(object, f.Member, std::move(text));
        break;
      }
      case TSettingKind::Date:
        Assign(object, f.Member, ReadDateTimeSettingWithLegacy(section, f.Key, f.LegacyKey, now));
        break;
      case TSettingKind::Inverted:
        Assign(object, f.Member, ReadStringSetting(section, f.Key, u"0") == u"0");
        break;
    }
  }
}

// Appends the value of every field, in the table's order, as Save writes them.
template <class T>
void AppendSettingValues(const T& object, std::u16string_view section,
                         std::span<const TSettingField<T>> fields, std::vector<TSettingValue>& out) {
  using namespace settings_table;
  for (const TSettingField<T>& f : fields) {
    switch (f.Kind) {
      case TSettingKind::Bool:
        out.push_back(BoolSettingValue(section, f.Key, IntOf(object, f.Member) != 0));
        break;
      case TSettingKind::Int:
      case TSettingKind::Index:
        out.push_back(IntSettingValue(section, f.Key, static_cast<std::int32_t>(IntOf(object, f.Member))));
        break;
      case TSettingKind::Float:
      case TSettingKind::Date:
        out.push_back(FloatSettingValue(section, f.Key, RealOf(object, f.Member)));
        break;
      case TSettingKind::Text:
        out.push_back(StringSettingValue(section, f.Key, TextOf(object, f.Member)));
        break;
      case TSettingKind::Inverted:
        out.push_back(StringSettingValue(section, f.Key, IntOf(object, f.Member) ? u"0" : u"-1"));
        break;
    }
  }
}
