#include "platform/Registry.h"
#include "project/MruUnit.h"

namespace {

// The recent list in the current user's settings store.
class TRegistryMruStore : public TMruStore {
public:
  std::optional<std::u16string> ReadString(const std::u16string& key, const std::u16string& name) override {
    TRegValue value;
    std::u16string text;
    if (!TRegistryStore::CurrentUser().ReadValue(key, name, value) || !StringOfValue(value, text))
      return std::nullopt;
    return text;
  }
  void WriteString(const std::u16string& key, const std::u16string& name,
                   const std::u16string& value) override {
    TRegistryStore::CurrentUser().WriteValue(key, name, MakeStringValue(value));
  }
  void BeginWrite() override { TRegistryStore::CurrentUser().BeginBatch(); }
  TResult EndWrite() override { return TRegistryStore::CurrentUser().EndBatch(); }
};

}  // namespace

TMruStore& DefaultMruStore() {
  static TRegistryMruStore store;
  return store;
}
