// Saved rule macros: the record, the in-memory store and the start-up read.
//
//   auto list = load_rule_macros(pool);          // ordered by name, NOCASE
//   MacroStore store(list ? *list : std::vector<RuleMacro>{});
//   auto guard = store.lock();                   // "poisoned lock: ..." once poisoned
//   auto media = filter_macros_by_kind(**guard, "media_template");
//
// MacroStore is the only source of macro reads while the program runs; the
// table rule_macros is read once, at start-up. Saving replaces an entry with
// the same id in place or appends at the end; deleting removes every entry
// with the id; nothing re-sorts the list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "db/pool.h"
#include "lib/json.h"
#include "lib/poison_mutex.h"
#include "lib/record.h"
#include "lib/result.h"

namespace tsl {

struct RuleMacro {
  std::string macro_id;
  std::string name;
  std::string description;
  Json rule_chain;  // kept exactly as saved
  std::string macro_kind;
};

class MacroStore : public PoisonMutex<std::vector<RuleMacro>> {
 public:
  using PoisonMutex<std::vector<RuleMacro>>::PoisonMutex;
};

// Every row of rule_macros, "ORDER BY name COLLATE NOCASE ASC". A rule_chain
// text that is not one JSON value (blanks around it allowed) reads as [].
// Fails with the database layer's error, never with a partial list.
Result<std::vector<RuleMacro>> load_rule_macros(db::DbPool& pool);

// Copies of the entries whose macro_kind is exactly `kind`, in store order.
std::vector<RuleMacro> filter_macros_by_kind(const std::vector<RuleMacro>& macros, std::string_view kind);

}  // namespace tsl

// Written: macro_id, name, description, rule_chain (as a value), macro_kind,
// in this order.
template <>
struct tsl::de::Record<tsl::RuleMacro> {
  static constexpr std::string_view name = "RuleMacro";
  static inline const auto fields =
      std::make_tuple(required("macro_id", &RuleMacro::macro_id), required("name", &RuleMacro::name),
                      required("description", &RuleMacro::description), required("rule_chain", &RuleMacro::rule_chain),
                      required("macro_kind", &RuleMacro::macro_kind));
};
