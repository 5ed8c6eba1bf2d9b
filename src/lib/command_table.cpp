/*
 * Builds an immutable command list with an index of positions by name length, so find() compares a
 * name only with those of its own length. The constructor checks every name on local data and
 * assigns data_ last.
 */
#include "lib/command_table.h"

#include <array>
#include <stdexcept>
#include <string>

namespace tsl {

struct CommandTable::Data {
  std::vector<CommandSpec> specs;
  // Positions in `specs`, grouped by name length.
  std::array<std::vector<std::size_t>, kMaxNameLength + 1> by_length;
};

CommandTable::CommandTable() : data_(std::make_shared<Data>()) {}

CommandTable::CommandTable(std::initializer_list<std::span<const CommandSpec>> families) {
  auto data = std::make_shared<Data>();
  for (auto family : families) data->specs.insert(data->specs.end(), family.begin(), family.end());
  for (std::size_t i = 0; i < data->specs.size(); ++i) {
    std::string_view name = data->specs[i].name;
    // Must come before the size is used as an index: by_length has 65 slots, 0 to 64, so a
    // 65-character name would fall outside.
    if (name.size() > kMaxNameLength) throw std::logic_error("command name too long: " + std::string(name));
    auto& same_length = data->by_length[name.size()];
    for (std::size_t j : same_length)
      if (data->specs[j].name == name) throw std::logic_error("command listed twice: " + std::string(name));
    same_length.push_back(i);
  }
  data_ = std::move(data);
}

const CommandSpec* CommandTable::find(std::string_view name) const {
  if (name.size() > kMaxNameLength) return nullptr;
  // The returned pointer stays good while a copy of the table holds the list.
  for (std::size_t i : data_->by_length[name.size()])
    if (data_->specs[i].name == name) return &data_->specs[i];
  return nullptr;
}

std::span<const CommandSpec> CommandTable::specs() const { return data_->specs; }

}  // namespace tsl
