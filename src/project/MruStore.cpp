#include <map>

#include "project/MruUnit.h"

// Until the settings store is available the list lives for the run only.
// TODO(project): keep it in the settings store.
namespace {

class TRunStore : public TMruStore {
public:
  std::optional<std::u16string> ReadString(const std::u16string& key, const std::u16string& name) override {
    const auto found = values_.find(key + u'\n' + name);
    if (found == values_.end()) return std::nullopt;
    return found->second;
  }
  void WriteString(const std::u16string& key, const std::u16string& name,
                   const std::u16string& value) override {
    values_[key + u'\n' + name] = value;
  }

private:
  std::map<std::u16string, std::u16string> values_;
};

}  // namespace

TMruStore& DefaultMruStore() {
  static TRunStore store;
  return store;
}
