// Registry of shared values, keyed by type.
//
// Start-up registers each shared value once (the database pool, the settings
// and macro stores); commands look them up by type. The first registration of
// a type wins: a later value of the same type is dropped.
//
//   registry.manage(std::make_shared<SettingsStore>(...));
//   std::shared_ptr<SettingsStore> s = registry.get<SettingsStore>();
//
// Thread-safe.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <typeindex>

namespace tsl {

// What a command answers when the shared value it needs was never
// registered (start-up did not run); never seen after a successful start.
inline constexpr const char* kStateNotManagedText = "state not managed: the back end has not been set up";

class Registry {
 public:
  // Registers `value` under its type. Returns true iff the type had no value
  // yet; otherwise the earlier value stays and `value` is dropped.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::unique_lock lock(mutex_);
    return values_.try_emplace(std::type_index(typeid(T)), std::static_pointer_cast<void>(std::move(value))).second;
  }

  // The value registered for T, or null.
  template <class T>
  std::shared_ptr<T> get() const {
    std::shared_lock lock(mutex_);
    auto it = values_.find(std::type_index(typeid(T)));
    if (it == values_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::shared_mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace tsl
