#include "commands/rules_engine/preview.h"

#include <sys/stat.h>

#include <unordered_map>

#include "lib/path_text.h"
#include "rules/chain/rule_engine.h"
#include "rules/chain/unicode_text.h"

namespace tsl {
namespace {

bool is_existing_dir(const std::string& path) {
  // A path with a NUL byte names nothing: stat would see a shorter path.
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Splits at the last dot; `leading_dot_counts` false makes a name whose only
// dot is its first character all stem.
void split_name(std::string_view name, bool leading_dot_counts, std::string& stem, std::string& extension) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || (dot == 0 && !leading_dot_counts)) {
    stem.assign(name);
    extension.clear();
    return;
  }
  stem.assign(name.substr(0, dot));
  extension.assign(name.substr(dot + 1));
}

std::string joined_name(std::string_view stem, std::string_view extension) {
  std::string name(stem);
  if (!extension.empty()) {
    name.push_back('.');
    name.append(extension);
  }
  return name;
}

bool uses_regex_cache(const Json& rule) {
  if (!rule.is_object()) return false;
  auto id = rule.find("id");
  if (id == rule.end() || !id->is_string()) return false;
  const auto& name = id->get_ref<const std::string&>();
  if (name != "replace_text" && name != "remove_text") return false;
  auto params = rule.find("parameters");
  if (params == rule.end() || !params->is_object()) return false;
  auto flag = params->find("use_regex");
  return flag != params->end() && flag->is_boolean() && flag->get<bool>();
}

void run_collision_pass(std::vector<PreviewWorkItem>& items) {
  std::vector<PreviewItem> rows = map_preview_items(items);
  resolve_collisions(rows);
  apply_collision_names(items, rows);
}

}  // namespace

Json to_json(const PreviewItem& item) {
  Json out = Json::object();
  out["original_path"] = rules::well_formed_utf8(item.original_path);
  out["preview_name"] = rules::well_formed_utf8(item.preview_name);
  out["preview_extension"] = rules::well_formed_utf8(item.preview_extension);
  out["warning"] = item.warning && !item.warning->empty() ? Json(*item.warning) : Json(nullptr);
  return out;
}

rules::RegexCache build_regex_cache(const std::vector<Json>& rule_chain) {
  rules::RegexCache cache;
  for (const Json& rule : rule_chain) {
    if (!uses_regex_cache(rule)) continue;
    const Json& params = rule["parameters"];
    auto target = params.find("target_string");
    if (target == params.end() || !target->is_string()) continue;
    const auto& pattern = target->get_ref<const std::string&>();
    if (pattern.empty() || cache.contains(std::string_view(pattern))) continue;
    if (auto re = rules::compile_pattern(pattern)) cache.emplace(pattern, std::move(re));
  }
  return cache;
}

PreviewWorkItem make_work_item(std::string path, path_text::Style style) {
  PreviewWorkItem item;
  item.is_dir = is_existing_dir(path);
  split_name(path_text::file_name(path, style).value_or(""), /*leading_dot_counts=*/false, item.stem,
             item.extension);
  item.original_path = std::move(path);
  return item;
}

std::vector<PreviewItem> map_preview_items(const std::vector<PreviewWorkItem>& items) {
  std::vector<PreviewItem> rows;
  rows.reserve(items.size());
  for (const PreviewWorkItem& item : items)
    rows.push_back({item.original_path, joined_name(item.stem, item.extension), item.extension, item.warning});
  return rows;
}

void resolve_collisions(std::vector<PreviewItem>& rows, path_text::Style style) {
  // parent text -> stem -> rows of that stem seen so far
  std::unordered_map<std::string_view, std::unordered_map<std::string, std::uint64_t>> seen;
  std::string stem, extension;
  for (PreviewItem& row : rows) {
    split_name(row.preview_name, /*leading_dot_counts=*/true, stem, extension);
    std::uint64_t& count = seen[path_text::parent(row.original_path, style).value_or("")][stem];
    if (count > 0) row.preview_name = joined_name(stem + "_" + std::to_string(count + 1), extension);
    ++count;
  }
}

void apply_collision_names(std::vector<PreviewWorkItem>& items, const std::vector<PreviewItem>& rows) {
  std::size_t n = std::min(items.size(), rows.size());
  for (std::size_t k = 0; k < n; ++k)
    split_name(rows[k].preview_name, /*leading_dot_counts=*/true, items[k].stem, items[k].extension);
}

Result<std::vector<PreviewItem>> preview_rename_batch(const PreviewInput& input) {
  rules::RegexCache cache = build_regex_cache(input.rule_chain);
  const rules::RegexCache* cache_or_none = cache.empty() ? nullptr : &cache;
  bool collision_pass = input.collision_strategy && *input.collision_strategy == "append_number";
  std::uint64_t offset = input.index_offset.value_or(0);

  std::vector<PreviewWorkItem> items;
  items.reserve(input.paths.size());
  for (const std::string& path : input.paths) items.push_back(make_work_item(path));

  for (const Json& rule : input.rule_chain) {
    rules::PreparedRule prepared = rules::prepare_rule(rule, cache_or_none);
    for (std::size_t p = 0; p < items.size(); ++p) {
      PreviewWorkItem& item = items[p];
      auto out = rules::apply_prepared_rule(item.stem, item.extension, item.is_dir, offset + p, prepared, item.warning);
      if (!out) return out.err();
      item.stem = std::move(out->stem);
      item.extension = std::move(out->extension);
    }
    if (collision_pass) run_collision_pass(items);
  }
  if (collision_pass && input.rule_chain.empty()) run_collision_pass(items);
  return map_preview_items(items);
}

}  // namespace tsl
