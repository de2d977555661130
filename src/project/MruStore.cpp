/*
 * Backs the recent-files list with the current user's settings store, and DefaultMruStore returns
 * one shared instance. A save calls BeginWrite, then WriteString once per slot, then EndWrite, and
 * the writes in between go out as one batch.
 */
#include "platform/Registry.h"
#include "project/MruUnit.h"

#include <utility>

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
    // The first failed write is the outcome of the save (EndWrite).
    TResult written = TRegistryStore::CurrentUser().WriteValue(key, name, MakeStringValue(value));
    if (!written && writeFailure_.ok()) writeFailure_ = std::move(written);
  }
  void BeginWrite() override {
    writeFailure_ = TResult::Success();
    TRegistryStore::CurrentUser().BeginBatch();
  }
  TResult EndWrite() override {
    TResult committed = TRegistryStore::CurrentUser().EndBatch();
    // EndBatch runs in every case. The first failed write wins over the batch result, and exchange
    // resets the remembered failure for the next save.
    return writeFailure_.ok() ? committed : std::exchange(writeFailure_, TResult::Success());
  }

private:
  TResult writeFailure_;
};

}  // namespace

TMruStore& DefaultMruStore() {
  static TRegistryMruStore store;
  return store;
}
