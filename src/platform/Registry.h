#pragma once
// A typed settings store in one file, standing in for the user's part of a registry. Keys hold
// typed values (string, expandable string, binary, 32-bit number, ...) and keep their types,
// so readers can apply exact type and size rules.
//
// The file, by default $XDG_CONFIG_HOME/veltrosa/user.reg, uses the text of registry exports:
//   [HKEY_CURRENT_USER\Software\Orvalis\Veltrosa\Settings]
//   "Recurse"=dword:00000001
//   "MoveToFolder"="/home/me/dups"
//   "Similarity"=hex:00,00,00,00,00,c0,57,40
//   "Note"=hex(2):25,00,48,00,4f,00,4d,00,45,00,25,00,00,00
// Strings that hold control characters or unpaired surrogates are written as hex(1) (UTF-16LE)
// so every value survives exactly.
//
// Every change is written atomically (temporary file, fsync, rename) under a lock file, after
// re-reading the file, so changes of another running instance are kept: only the values this
// store changed are replaced. A batch (BeginBatch/EndBatch) writes many changes at once. A
// damaged file loads every line it can; before it is first rewritten it is kept as
// user.reg.damaged.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Result.h"

enum TRegType : std::uint32_t {
  kRegNone = 0, kRegSz = 1, kRegExpandSz = 2, kRegBinary = 3, kRegDword = 4, kRegMultiSz = 7,
  kRegQword = 11
};

struct TRegValue {
  std::uint32_t Type = kRegNone;
  std::vector<std::uint8_t> Data;  // as the registry keeps it: strings UTF-16LE with a NUL
  bool operator==(const TRegValue&) const = default;
};

// A string value (REG_SZ or REG_EXPAND_SZ) from text, and the text of one.
TRegValue MakeStringValue(std::u16string_view text, std::uint32_t type = kRegSz);
TRegValue MakeDwordValue(std::uint32_t value);
TRegValue MakeBinaryValue(const void* data, std::size_t size);
// The text of a string value, up to its first NUL; false for other types.
bool StringOfValue(const TRegValue& value, std::u16string& text);

// Changes of the store report 0 or an errno value, with a message that names the file.
// TStoreResult is the older name, kept for callers not yet moved to TResult.
using TStoreResult = TResult;

class TRegistryStore {
public:
  // file: path of the store (bytes).
  explicit TRegistryStore(std::string file);
  ~TRegistryStore();
  TRegistryStore(const TRegistryStore&) = delete;
  TRegistryStore& operator=(const TRegistryStore&) = delete;

  const std::string& FileName() const;

  // Keys are paths below the hive, separated by '\' ("Software\Orvalis\Veltrosa\Settings");
  // empty components are ignored; key and value names compare without regard to ASCII case.
  bool KeyExists(std::u16string_view key);
  bool ReadValue(std::u16string_view key, std::u16string_view name, TRegValue& value);
  std::vector<std::u16string> ValueNames(std::u16string_view key);

  // Changes: written at once, or at EndBatch inside a batch. Writing creates missing keys.
  // EINVAL for names that cannot be stored (control characters, empty key).
  TResult WriteValue(std::u16string_view key, std::u16string_view name, const TRegValue& value);
  TResult DeleteValue(std::u16string_view key, std::u16string_view name);
  // Deletes every value of a key and keeps the key.
  TResult ClearKey(std::u16string_view key);
  // Deletes a key with its values and subkeys.
  TResult DeleteKey(std::u16string_view key);

  // Batches nest; the outermost EndBatch writes every change since the outermost BeginBatch.
  // A batch covers every change made to this store while it is open, from any thread.
  void BeginBatch();
  TResult EndBatch();

  // True when the last load of the file met lines it could not read.
  bool Damaged();

  // The store of the current user, shared by the whole process.
  static TRegistryStore& CurrentUser();
  // Points the current user's store at another file (tests, portable set-ups).
  static void SetCurrentUserFile(std::string file);
  // The default file: $XDG_CONFIG_HOME/veltrosa/user.reg (~/.config when unset).
  static std::string DefaultFile();

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The key of the program's settings below the hive; section keys are composed as
// RegistryRoot + '\' + section (the doubled separator counts as one).
extern std::u16string RegistryRoot;

// The registry access functions: each call works on RegistryRoot + section of the current
// user's store. Reads never fail: a missing key or value, a wrong type or a wrong size gives
// the default. Writes return 0 or an errno value (within a batch always 0); callers that
// have nothing to report may ignore it.
bool ReadBoolSetting(std::u16string_view section, std::u16string_view name, bool def);
std::int32_t ReadIntSetting(std::u16string_view section, std::u16string_view name, std::int32_t def);
double ReadFloatSetting(std::u16string_view section, std::u16string_view name, double def);
std::u16string ReadStringSetting(std::u16string_view section, std::u16string_view name,
                                 std::u16string_view def);
double ReadDateTimeSetting(std::u16string_view section, std::u16string_view name, double def);
// Binary data of any length (window bounds, grid layout); false when missing or not binary.
bool ReadBinarySetting(std::u16string_view section, std::u16string_view name,
                       std::vector<std::uint8_t>& data);
// A list index kept in one byte; a stored number outside 0..max is damage and gives def (an
// out-of-range number must not reach code that indexes by it).
std::uint8_t ReadIndexSetting(std::u16string_view section, std::u16string_view name, int max,
                              std::uint8_t def);
// A date-time value followed by its legacy packed DOS form, which wins when it converts and is
// deleted in any case, so it is used at most once. A missing or non-finite value gives def.
double ReadDateTimeSettingWithLegacy(std::u16string_view section, std::u16string_view name,
                                     std::u16string_view legacyName, double def);
// The value names "0", "1", "2"... of the stored folder lists.
std::u16string SettingIndexName(std::size_t i);
bool SettingExists(std::u16string_view section, std::u16string_view name);
std::vector<std::u16string> SettingNames(std::u16string_view section);

int WriteBoolSetting(std::u16string_view section, std::u16string_view name, bool value);
int WriteIntSetting(std::u16string_view section, std::u16string_view name, std::int32_t value);
int WriteFloatSetting(std::u16string_view section, std::u16string_view name, double value);
int WriteStringSetting(std::u16string_view section, std::u16string_view name, std::u16string_view value);
int WriteDateTimeSetting(std::u16string_view section, std::u16string_view name, double value);
int WriteBinarySetting(std::u16string_view section, std::u16string_view name, const void* data,
                       std::size_t size);
// Deletes every value of the section's key and keeps the key.
int ClearSettingsSection(std::u16string_view section);
// Deletes the value if it exists.
int DeleteSettingValue(std::u16string_view section, std::u16string_view name);

// One typed value of a section, as the settings object and the filter list what they store.
struct TSettingValue {
  std::u16string Section;
  std::u16string Name;
  TRegValue Value;
  bool operator==(const TSettingValue&) const = default;
};
TSettingValue BoolSettingValue(std::u16string_view section, std::u16string_view name, bool value);
TSettingValue IntSettingValue(std::u16string_view section, std::u16string_view name, std::int32_t value);
TSettingValue FloatSettingValue(std::u16string_view section, std::u16string_view name, double value);
TSettingValue StringSettingValue(std::u16string_view section, std::u16string_view name,
                                 std::u16string_view value);
int WriteSettingValue(const TSettingValue& value);

// Groups the writes of a scope into one atomic write of the current user's store.
class TSettingsBatch {
public:
  TSettingsBatch();
  ~TSettingsBatch();  // commits if Commit was not called
  TSettingsBatch(const TSettingsBatch&) = delete;
  TSettingsBatch& operator=(const TSettingsBatch&) = delete;
  TResult Commit();

private:
  bool open_ = true;
};
