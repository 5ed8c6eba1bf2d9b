#include "commands/rules_engine/preview.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>
#include <thread>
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

// Below this many paths the folder tests run on the calling thread.
constexpr std::size_t kParallelStatThreshold = 4096;
constexpr unsigned kMaxStatThreads = 8;

// One folder test per path. Large batches spread the tests over a few
// threads: each thread writes only its own slice of the result.
std::vector<char> folder_flags(const std::vector<std::string>& paths) {
  std::vector<char> flags(paths.size(), 0);
  auto run = [&](std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) flags[k] = is_existing_dir(paths[k]) ? 1 : 0;
  };
  unsigned threads = std::min(kMaxStatThreads, std::max(1u, std::thread::hardware_concurrency()));
  if (paths.size() < kParallelStatThreshold || threads < 2) {
    run(0, paths.size());
    return flags;
  }
  std::vector<std::thread> workers;
  std::size_t chunk = (paths.size() + threads - 1) / threads;
  try {
    for (std::size_t begin = chunk; begin < paths.size(); begin += chunk)
      workers.emplace_back(run, begin, std::min(paths.size(), begin + chunk));
  } catch (const std::system_error&) {
    // No thread to be had: the remaining slices run here.
    for (std::size_t begin = chunk * (workers.size() + 1); begin < paths.size(); begin += chunk)
      run(begin, std::min(paths.size(), begin + chunk));
  }
  run(0, std::min(paths.size(), chunk));
  for (auto& w : workers) w.join();
  return flags;
}

void run_collision_pass(std::vector<PreviewWorkItem>& items) {
  std::vector<PreviewItem> rows = map_preview_items(items);
  resolve_collisions(rows);
  apply_collision_names(items, rows);
}

}  // namespace

namespace {
std::string reply_text(std::string text) {
  return path_text::is_valid_utf8(text) ? std::move(text) : rules::well_formed_utf8(text);
}
}  // namespace

Json to_json(PreviewItem item) {
  Json out = Json::object();
  out["original_path"] = reply_text(std::move(item.original_path));
  out["preview_name"] = reply_text(std::move(item.preview_name));
  out["preview_extension"] = reply_text(std::move(item.preview_extension));
  out["warning"] = item.warning && !item.warning->empty() ? Json(reply_text(std::move(*item.warning))) : Json(nullptr);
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
  fill_work_item(item, std::move(path), item.is_dir, style);
  return item;
}

void fill_work_item(PreviewWorkItem& item, std::string path, bool is_dir, path_text::Style style) {
  item.is_dir = is_dir;
  split_name(path_text::file_name(path, style).value_or(""), /*leading_dot_counts=*/false, item.stem,
             item.extension);
  item.original_path = std::move(path);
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

std::vector<PreviewItem> take_preview_items(std::vector<PreviewWorkItem>& items) {
  std::vector<PreviewItem> rows;
  rows.reserve(items.size());
  for (PreviewWorkItem& item : items) {
    std::string name = joined_name(item.stem, item.extension);
    rows.push_back({std::move(item.original_path), std::move(name), std::move(item.extension), std::move(item.warning)});
  }
  items.clear();
  return rows;
}

Result<std::vector<PreviewItem>> preview_rename_batch(PreviewInput input) {
  rules::RegexCache cache = build_regex_cache(input.rule_chain);
  const rules::RegexCache* cache_or_none = cache.empty() ? nullptr : &cache;
  bool collision_pass = input.collision_strategy && *input.collision_strategy == "append_number";
  std::uint64_t offset = input.index_offset.value_or(0);

  std::vector<char> is_dir = folder_flags(input.paths);
  std::vector<PreviewWorkItem> items(input.paths.size());
  for (std::size_t k = 0; k < items.size(); ++k)
    fill_work_item(items[k], std::move(input.paths[k]), is_dir[k] != 0, path_text::kHostStyle);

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
  return take_preview_items(items);
}

}  // namespace tsl
