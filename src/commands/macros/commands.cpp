#include "commands/macros/commands.h"

#include <algorithm>

#include "commands/macros/macros.h"
#include "lib/ids.h"

namespace tsl {
namespace {

// Lists copies from the store, of one kind when a non-empty kind is given.
Reply get_rule_macros(Invocation& inv) {
  auto kind = inv.arg<std::optional<std::string>>("macroKind");
  if (!kind) return kind.err();
  auto store = inv.state<MacroStore>();
  if (!store) return Err(kStateNotManagedText);
  std::vector<RuleMacro> copies;
  {
    auto guard = store->lock();
    if (!guard) return guard.err();
    copies = (*kind && !(*kind)->empty()) ? filter_macros_by_kind(**guard, **kind) : **guard;
  }
  Json reply = Json::array();
  for (const auto& m : copies) reply.push_back(to_json(m));
  return reply;
}

// Replaces or appends the macro in the store, then upserts its row.
Reply save_rule_macro(Invocation& inv) {
  auto macro_id = inv.arg<std::optional<std::string>>("macroId");
  if (!macro_id) return macro_id.err();
  auto name = inv.arg<std::string>("name");
  if (!name) return name.err();
  auto description = inv.arg<std::string>("description");
  if (!description) return description.err();
  auto rule_chain = inv.arg<Json>("ruleChain");
  if (!rule_chain) return rule_chain.err();
  auto kind = inv.arg<std::optional<std::string>>("macroKind");
  if (!kind) return kind.err();
  auto store = inv.state<MacroStore>();
  auto pool = inv.state<db::DbPool>();
  if (!store || !pool) return Err(kStateNotManagedText);

  RuleMacro macro{*macro_id ? **macro_id : new_uuid_v4(), std::move(*name), std::move(*description),
                  std::move(*rule_chain), kind->value_or("rule")};
  {
    auto guard = store->lock();
    if (!guard) return guard.err();
    auto& list = **guard;
    auto it = std::find_if(list.begin(), list.end(), [&](const RuleMacro& m) { return m.macro_id == macro.macro_id; });
    if (it != list.end()) {
      *it = macro;
    } else {
      list.push_back(macro);
    }
  }
  auto r = pool->execute(
      "INSERT INTO rule_macros (macro_id, name, description, rule_chain, macro_kind) VALUES (?, ?, ?, ?, ?) "
      "ON CONFLICT(macro_id) DO UPDATE SET name = excluded.name, description = excluded.description, "
      "rule_chain = excluded.rule_chain, macro_kind = excluded.macro_kind",
      {macro.macro_id, macro.name, macro.description, to_compact_json(macro.rule_chain), macro.macro_kind});
  if (!r) return r.err();
  return Json(macro.macro_id);
}

// Removes every entry with the id from the store, then its row.
Reply delete_rule_macro(Invocation& inv) {
  auto macro_id = inv.arg<std::string>("macroId");
  if (!macro_id) return macro_id.err();
  auto store = inv.state<MacroStore>();
  auto pool = inv.state<db::DbPool>();
  if (!store || !pool) return Err(kStateNotManagedText);
  {
    auto guard = store->lock();
    if (!guard) return guard.err();
    std::erase_if(**guard, [&](const RuleMacro& m) { return m.macro_id == *macro_id; });
  }
  auto r = pool->execute("DELETE FROM rule_macros WHERE macro_id = ?", {*macro_id});
  if (!r) return r.err();
  return Json(nullptr);
}

const CommandSpec kCommands[] = {
    {"get_rule_macros", RunKind::kAsync, &get_rule_macros},
    {"save_rule_macro", RunKind::kAsync, &save_rule_macro},
    {"delete_rule_macro", RunKind::kAsync, &delete_rule_macro},
};

}  // namespace

std::span<const CommandSpec> macros_commands() { return kCommands; }

}  // namespace tsl
