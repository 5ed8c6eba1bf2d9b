#include "commands/macros/commands.h"

#include <algorithm>

#include "commands/macros/macros.h"
#include "lib/command.h"
#include "lib/ids.h"

namespace tsl {
namespace {

// Lists copies from the store, of one kind when a non-empty kind is given.
Result<std::vector<RuleMacro>> get_rule_macros(const std::optional<std::string>& kind, MacroStore& store) {
  auto guard = store.lock();
  if (!guard) return guard.err();
  return (kind && !kind->empty()) ? filter_macros_by_kind(**guard, *kind) : **guard;
}

// Replaces or appends the macro in the store, then upserts its row; replies
// with the macro's id (a new one when none is given).
Result<std::string> save_rule_macro(const std::optional<std::string>& macro_id, std::string name,
                                    std::string description, Json rule_chain, const std::optional<std::string>& kind,
                                    MacroStore& store, db::DbPool& pool) {
  RuleMacro macro{macro_id ? *macro_id : new_uuid_v4(), std::move(name), std::move(description),
                  std::move(rule_chain), kind.value_or("rule")};
  {
    auto guard = store.lock();
    if (!guard) return guard.err();
    auto& list = **guard;
    auto it = std::find_if(list.begin(), list.end(), [&](const RuleMacro& m) { return m.macro_id == macro.macro_id; });
    if (it != list.end()) {
      *it = macro;
    } else {
      list.push_back(macro);
    }
  }
  auto r = pool.execute(
      "INSERT INTO rule_macros (macro_id, name, description, rule_chain, macro_kind) VALUES (?, ?, ?, ?, ?) "
      "ON CONFLICT(macro_id) DO UPDATE SET name = excluded.name, description = excluded.description, "
      "rule_chain = excluded.rule_chain, macro_kind = excluded.macro_kind",
      {macro.macro_id, macro.name, macro.description, to_compact_json(macro.rule_chain), macro.macro_kind});
  if (!r) return r.err();
  return macro.macro_id;
}

// Removes every entry with the id from the store, then its row.
Status delete_rule_macro(const std::string& macro_id, MacroStore& store, db::DbPool& pool) {
  {
    auto guard = store.lock();
    if (!guard) return guard.err();
    std::erase_if(**guard, [&](const RuleMacro& m) { return m.macro_id == macro_id; });
  }
  auto r = pool.execute("DELETE FROM rule_macros WHERE macro_id = ?", {macro_id});
  if (!r) return r.err();
  return ok_status();
}

const CommandSpec kCommands[] = {
    command<&get_rule_macros>("get_rule_macros", RunKind::kAsync, {"macroKind"}),
    command<&save_rule_macro>("save_rule_macro", RunKind::kAsync,
                              {"macroId", "name", "description", "ruleChain", "macroKind"}),
    command<&delete_rule_macro>("delete_rule_macro", RunKind::kAsync, {"macroId"}),
};

}  // namespace

std::span<const CommandSpec> macros_commands() { return kCommands; }

}  // namespace tsl
