/*
 * Loads the saved macros in name order, ignoring ASCII case, and picks out those of one kind.
 */
#include "commands/macros/macros.h"

#include "lib/json_text.h"

namespace tsl {

Result<std::vector<RuleMacro>> load_rule_macros(db::DbPool& pool) {
  auto rows = pool.fetch_all(
      "SELECT macro_id, name, description, rule_chain, macro_kind FROM rule_macros ORDER BY name COLLATE NOCASE ASC");
  if (!rows) return rows.err();
  std::vector<RuleMacro> out;
  out.reserve(rows->size());
  for (const auto& row : *rows) {
    auto read = row.get_texts(5);
    if (!read) return read.err();
    std::vector<std::string>& texts = *read;
    Json chain = parse_json_document(texts[3]);
    // A stored chain that does not parse becomes an empty list, so the macro still loads; a column
    // that cannot be read as text fails the whole load instead.
    if (chain.is_discarded()) chain = Json::array();
    out.push_back({std::move(texts[0]), std::move(texts[1]), std::move(texts[2]), std::move(chain),
                   std::move(texts[4])});
  }
  return out;
}

// Kinds are compared exactly, and matches are copied in their given order.
std::vector<RuleMacro> filter_macros_by_kind(const std::vector<RuleMacro>& macros, std::string_view kind) {
  std::vector<RuleMacro> out;
  for (const auto& m : macros)
    if (m.macro_kind == kind) out.push_back(m);
  return out;
}

}  // namespace tsl
