#include "commands/preview/preview.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "commands/preview/preview_work.h"
#include "fs/collision_numbering.h"
#include "fs/folder_kinds.h"
#include "lib/freed_memory.h"
#include "lib/json_text.h"
#include "lib/parallel.h"
#include "lib/path_text.h"
#include "rules/rule_engine.h"

namespace tsl {
namespace {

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

// ---- The rows' text ------------------------------------------------------

// The one row writer: a row's JSON object appended to `out`.
void append_row(std::string& out, std::string_view path, std::string_view name, std::string_view extension,
                const std::string* warning) {
  out.append("{\"original_path\":");
  append_json_escaped_repaired(out, path);
  out.append(",\"preview_name\":");
  append_json_escaped_repaired(out, name);
  out.append(",\"preview_extension\":");
  append_json_escaped_repaired(out, extension);
  out.append(",\"warning\":");
  if (warning != nullptr && !warning->empty()) append_json_escaped_repaired(out, *warning);
  else out.append("null");
  out.push_back('}');
}

// A row's share of kMaxPreviewReplyBytes.
std::size_t row_bound(std::string_view path, std::string_view stem, std::string_view extension,
                      const std::string* warning) {
  std::size_t name = stem.size() + (extension.empty() ? 0 : 1 + extension.size());
  return 80 + path.size() + name + extension.size() + (warning ? warning->size() : 0);
}

// Rows are written in chunks of this many, each chunk's text joined to the
// reply as soon as the chunks before it are.
constexpr std::size_t kRowChunk = 2048;

// The reply "[" rows "]", the rows made by `make` chunk by chunk.
std::string joined_reply(std::size_t n, std::size_t expected_bytes,
                         const std::function<void(std::size_t, std::size_t, std::string&)>& make) {
  std::string out;
  // Room the rows will likely need: pages never written cost no memory.
  out.reserve(expected_bytes + 2);
  out.push_back('[');
  // Each chunk's text likewise, so that it is not grown (and copied) as
  // it is written.
  const std::size_t per_row = n == 0 ? 0 : expected_bytes / n + 1;
  auto make_reserved = [&](std::size_t begin, std::size_t end, std::string& part) {
    part.reserve(per_row * (end - begin));
    make(begin, end, part);
  };
  for_chunks_in_order(n, kRowChunk, make_reserved, [&](std::string& part) {
    if (out.size() > 1) out.push_back(',');
    out.append(part);
  });
  out.push_back(']');
  return out;
}

// ---- The work items ------------------------------------------------------

// Folder flags of paths [begin, end).
std::vector<char> folder_flags_of(const PathList& paths, std::size_t begin, std::size_t end) {
  std::vector<std::string_view> views = paths.views(begin, end);
  return safe_fs::folder_flags(views);
}

// The chain of one call, read once (step 1).
struct Chain {
  explicit Chain(const PreviewInput& input)
      : cache(build_regex_cache(input.rule_chain)), offset(input.index_offset.value_or(0)) {
    const rules::RegexCache* cache_or_none = cache.empty() ? nullptr : &cache;
    rules.reserve(input.rule_chain.size());
    for (const Json& rule : input.rule_chain) rules.push_back(rules::prepare_rule(rule, cache_or_none));
    collision_pass = input.collision_strategy &&
                     collision_strategy_of(*input.collision_strategy) == CollisionStrategy::kAppendNumber;
  }
  rules::RegexCache cache;
  std::vector<rules::PreparedRule> rules;
  std::uint64_t offset;
  bool collision_pass = false;
};

// The bound on what the rules build (rules::kMaxNamesBytes), shared by the
// threads. A counter holds the bytes of all the names at one stage of the
// chain: each item gives it the bytes it holds there, the items not yet
// there count with the bytes they held before. An item may grow up to
// kMaxNameBytes and by its thread's share of what is left (the threads grow
// theirs at the same time); the first item that would pass either, or bring
// the whole past the bound, ends the call, and the other threads stop at
// their next item. Each thread keeps its changes in a Share and hands them to
// the counters 64 KiB at a time (the threads would otherwise contend for the
// counters on every item), so the whole is seen past the bound at most
// 64 KiB a thread late.
class NamesBound {
 public:
  NamesBound(std::size_t counters, std::size_t initial_bytes, std::size_t threads)
      : counters_(std::max<std::size_t>(counters, 1)), threads_(std::max<std::size_t>(threads, 1)) {
    for (auto& c : counters_) c = static_cast<std::int64_t>(initial_bytes);
    passed_ = initial_bytes > rules::kMaxNamesBytes;
  }
  bool passed() const { return passed_; }

  // One thread's changes not yet handed to the counters.
  class Share {
   public:
    explicit Share(NamesBound& bound) : bound_(bound), pending_(bound.counters_.size(), 0) {}
    ~Share() {
      for (std::size_t c = 0; c < pending_.size(); ++c) flush(c);
    }
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;

    // Adds `delta` to counter `c`; false once the whole is past the bound.
    bool add(std::size_t c, std::int64_t delta) {
      pending_[c] += delta;
      return pending_[c] < kFlushBytes || flush(c);
    }
    std::int64_t pending(std::size_t c) const { return pending_[c]; }

   private:
    static constexpr std::int64_t kFlushBytes = 64 * 1024;
    bool flush(std::size_t c) {
      if (pending_[c] == 0) return !bound_.passed_;
      std::int64_t held = bound_.counters_[c] += pending_[c];
      pending_[c] = 0;
      if (held > static_cast<std::int64_t>(rules::kMaxNamesBytes)) bound_.passed_ = true;
      return !bound_.passed_;
    }
    NamesBound& bound_;
    std::vector<std::int64_t> pending_;
  };

  // Applies `rule` to `item` under counter `c`, in which the item counts
  // `counted` bytes now (its new size once applied). Fails with the rule's
  // error or kNamesTooLargeText.
  Status apply(PreviewWorkItem& item, const rules::PreparedRule& rule, std::uint64_t index, std::size_t c,
               std::size_t& counted, Share& share) {
    if (passed_) return Err(rules::kNamesTooLargeText);
    std::size_t before = item.stem.size() + item.extension.size();
    std::int64_t now = counters_[c].load(std::memory_order_relaxed) + std::max<std::int64_t>(share.pending(c), 0);
    std::size_t held = static_cast<std::size_t>(std::max<std::int64_t>(now, 0));
    std::size_t share_left = (rules::kMaxNamesBytes - std::min(held, rules::kMaxNamesBytes)) / threads_;
    std::size_t room = std::max(before, std::min(rules::kMaxNameBytes, before + share_left));
    std::optional<std::string> warning;
    if (item.warning) warning = std::move(*item.warning);
    auto out = rules::apply_prepared_rule(item.stem, item.extension, item.is_dir, index, rule, warning, room);
    if (warning) {
      if (!item.warning) item.warning = std::make_unique<std::string>();
      *item.warning = std::move(*warning);
    }
    if (!out) {
      if (out.error() == rules::kNamesTooLargeText) passed_ = true;
      return out.err();
    }
    std::size_t after = out->stem.size() + out->extension.size();
    bool within = share.add(c, static_cast<std::int64_t>(after) - static_cast<std::int64_t>(counted));
    counted = after;
    item.stem = std::move(out->stem);
    item.extension = std::move(out->extension);
    if (!within) return Err(rules::kNamesTooLargeText);
    return ok_status();
  }

 private:
  std::vector<std::atomic<std::int64_t>> counters_;
  std::size_t threads_;
  std::atomic<bool> passed_{false};
};

// The bytes of all the names as the items start.
std::size_t initial_names_bytes(const PathList& paths) {
  std::atomic<std::size_t> total{0};
  for_slices(paths.size(), [&](std::size_t, std::size_t begin, std::size_t end) {
    std::size_t bytes = 0;
    for (std::size_t k = begin; k < end; ++k) {
      const path_text::NameParts parts =
          path_text::split_name(path_text::file_name(paths[k], path_text::kHostStyle).value_or(""));
      bytes += parts.stem.size() + parts.extension.value_or(std::string_view{}).size();
    }
    total += bytes;
  });
  return total;
}

// ---- Step by step: every rule over every item ------------------------------

// Steps 2 to 4: the items of `paths` under the chain, or the first error.
Result<std::vector<PreviewWorkItem>> run_by_rule(const PathList& paths, const Chain& chain) {
  std::vector<PreviewWorkItem> items(paths.size());
  for_slices(items.size(), [&](std::size_t, std::size_t begin, std::size_t end) {
    std::vector<char> dirs = folder_flags_of(paths, begin, end);
    for (std::size_t k = begin; k < end; ++k) start_work_item(items[k], paths[k], dirs[k - begin] != 0);
  });
  std::size_t initial = 0;
  for (const PreviewWorkItem& item : items) initial += item.stem.size() + item.extension.size();
  NamesBound bound(1, initial, slice_count(items.size()));
  std::vector<std::size_t> counted(items.size());
  for (std::size_t k = 0; k < items.size(); ++k) counted[k] = items[k].stem.size() + items[k].extension.size();

  std::optional<CollisionPass> collisions;
  if (chain.collision_pass) collisions.emplace(paths);
  for (const rules::PreparedRule& rule : chain.rules) {
    if (bound.passed() || items.empty()) break;
    auto apply = [&](std::size_t p, NamesBound::Share& share) {
      return bound.apply(items[p], rule, chain.offset + p, 0, counted[p], share);
    };
    // A rule's error depends on the rule alone, so the first item shows it;
    // once that item has passed, the others can only fail by passing the
    // size bound, and are independent of each other.
    {
      NamesBound::Share share(bound);
      if (auto first = apply(0, share); !first) return first.err();
    }
    for_slices(items.size() - 1, [&](std::size_t, std::size_t begin, std::size_t end) {
      NamesBound::Share share(bound);
      for (std::size_t p = begin + 1; p < end + 1 && !bound.passed(); ++p) (void)apply(p, share);
    });
    if (collisions && !bound.passed()) collisions->run(items);
  }
  if (bound.passed()) return Err(rules::kNamesTooLargeText);
  if (collisions && chain.rules.empty()) collisions->run(items);
  return items;
}

// The rows' names once the chain is done with the items, packed so that the
// items are freed before the reply is written: every name as its row shows
// it in one text, where each ends, the bytes of its extension (the name's
// tail) and the warnings by position.
class RowNames {
 public:
  // Takes the names and warnings of `items`, leaving it empty, and sums the
  // rows' shares of kMaxPreviewReplyBytes.
  RowNames(const PathList& paths, std::vector<PreviewWorkItem>&& items)
      : ends_(items.size()), extension_(items.size()) {
    const std::size_t slices = slice_count(items.size());
    std::vector<std::size_t> bytes(slices + 1, 0);
    std::atomic<std::size_t> reply{0};
    for_slices(items.size(), [&](std::size_t slice, std::size_t begin, std::size_t end) {
      std::size_t names = 0, rows = 0;
      for (std::size_t k = begin; k < end; ++k) {
        const PreviewWorkItem& item = items[k];
        names += item.stem.size() + (item.extension.empty() ? 0 : 1 + item.extension.size());
        rows += row_bound(paths[k], item.stem, item.extension, item.warning.get());
      }
      bytes[slice + 1] = names;
      reply += rows;
    });
    reply_bytes_ = reply;
    for (std::size_t s = 0; s < slices; ++s) bytes[s + 1] += bytes[s];
    text_.resize(bytes[slices]);
    std::vector<std::vector<std::pair<std::size_t, std::string>>> warnings(slices);
    for_slices(items.size(), [&](std::size_t slice, std::size_t begin, std::size_t end) {
      std::size_t at = bytes[slice];
      for (std::size_t k = begin; k < end; ++k) {
        PreviewWorkItem& item = items[k];
        at = item.stem.copy(text_.data() + at, item.stem.size()) + at;
        if (!item.extension.empty()) {
          text_[at++] = '.';
          at = item.extension.copy(text_.data() + at, item.extension.size()) + at;
        }
        ends_[k] = at;
        extension_[k] = static_cast<std::uint32_t>(item.extension.size());
        if (item.warning) warnings[slice].emplace_back(k, std::move(*item.warning));
        item = PreviewWorkItem();
      }
    });
    std::vector<PreviewWorkItem>().swap(items);
    for (auto& slice : warnings)
      for (auto& warning : slice) warnings_.push_back(std::move(warning));
  }

  std::size_t reply_bytes() const { return reply_bytes_; }

  // Appends rows [begin, end) of `paths`, a comma before each but the first.
  void append_rows(std::string& part, const PathList& paths, std::size_t begin, std::size_t end) const {
    auto warning = std::lower_bound(warnings_.begin(), warnings_.end(), begin,
                                    [](const auto& w, std::size_t k) { return w.first < k; });
    for (std::size_t k = begin; k < end; ++k) {
      const std::size_t from = k == 0 ? 0 : ends_[k - 1];
      const std::string_view name = std::string_view(text_).substr(from, ends_[k] - from);
      const std::string* text = nullptr;
      if (warning != warnings_.end() && warning->first == k) text = &(warning++)->second;
      if (k != begin) part.push_back(',');
      append_row(part, paths[k], name, name.substr(name.size() - extension_[k]), text);
    }
  }

 private:
  std::string text_;
  std::vector<std::size_t> ends_;
  std::vector<std::uint32_t> extension_;  // a name is at most rules::kMaxNameBytes
  std::vector<std::pair<std::size_t, std::string>> warnings_;
  std::size_t reply_bytes_ = 0;
};

Result<std::string> reply_by_rule(const PathList& paths, const Chain& chain) {
  auto items = run_by_rule(paths, chain);
  if (!items) return items.err();
  const RowNames names(paths, std::move(*items));
  hand_back_freed_blocks(paths.size());  // the items' texts, before the reply takes their place
  if (names.reply_bytes() > kMaxPreviewReplyBytes) return Err(kPreviewReplyTooLargeText);
  return joined_reply(paths.size(), names.reply_bytes(), [&](std::size_t begin, std::size_t end, std::string& part) {
    names.append_rows(part, paths, begin, end);
  });
}

// ---- Item by item: each item through the whole chain -------------------------

// True when the first item goes through every rule of the chain.
bool chain_passes_first_item(const PathList& paths, const Chain& chain) {
  if (paths.empty()) return true;
  PreviewWorkItem item;
  start_work_item(item, paths[0], safe_fs::names_folder(paths[0]));
  std::optional<std::string> warning;
  for (const rules::PreparedRule& rule : chain.rules) {
    auto out = rules::apply_prepared_rule(item.stem, item.extension, item.is_dir, chain.offset, rule, warning,
                                          rules::kMaxNameBytes);
    if (!out) return false;
    item.stem = std::move(out->stem);
    item.extension = std::move(out->extension);
  }
  return true;
}

// Steps 2, 3 and 5 fused, for a chain without the collision pass whose rules
// pass the first item: each chunk of items is split, renamed and written as
// its rows in one go.
Result<std::string> reply_by_item(const PathList& paths, const Chain& chain) {
  constexpr std::size_t kBoundShare = std::size_t{1} << 20;
  const std::size_t n = paths.size();
  NamesBound bound(chain.rules.size(), initial_names_bytes(paths), parallel_threads());
  if (bound.passed()) return Err(rules::kNamesTooLargeText);
  std::atomic<std::size_t> reply_bytes{0};
  std::atomic<bool> reply_too_large{false};
  std::string out = joined_reply(n, 4 * paths.bytes() + 160 * n, [&](std::size_t begin, std::size_t end,
                                                                     std::string& part) {
    std::vector<char> dirs = folder_flags_of(paths, begin, end);
    std::string name;
    std::size_t bytes = 0;
    NamesBound::Share share(bound);
    for (std::size_t k = begin; k < end; ++k) {
      if (bound.passed() || reply_too_large) return;
      PreviewWorkItem item;
      start_work_item(item, paths[k], dirs[k - begin] != 0);
      std::size_t counted = item.stem.size() + item.extension.size();
      for (std::size_t r = 0; r < chain.rules.size(); ++r) {
        std::size_t held = counted;
        if (!bound.apply(item, chain.rules[r], chain.offset + k, r, held, share)) return;
      }
      // The bound is shared a mebibyte at a time, so the threads stop soon
      // after the whole has passed it.
      bytes += row_bound(paths[k], item.stem, item.extension, item.warning.get());
      if (bytes >= kBoundShare) {
        if (reply_bytes += bytes; reply_bytes > kMaxPreviewReplyBytes) reply_too_large = true;
        bytes = 0;
      }
      if (k != begin) part.push_back(',');
      join_row_name(name, item.stem, item.extension);
      append_row(part, paths[k], name, item.extension, item.warning.get());
    }
    if (reply_bytes += bytes; reply_bytes > kMaxPreviewReplyBytes) reply_too_large = true;
  });
  if (bound.passed()) return Err(rules::kNamesTooLargeText);
  // Past the reply's bound the call runs again rule by rule, which tells
  // which bound it passes first.
  if (reply_too_large) {
    std::string().swap(out);
    return reply_by_rule(paths, chain);
  }
  return out;
}

}  // namespace

Result<std::string> preview_reply(const PathList& paths, const PreviewInput& input) {
  Chain chain(input);
  if (!chain.collision_pass && chain_passes_first_item(paths, chain)) return reply_by_item(paths, chain);
  return reply_by_rule(paths, chain);
}

Result<std::vector<PreviewItem>> preview_rename_batch(PreviewInput input) {
  PathList paths(std::move(input.paths));
  Chain chain(input);
  auto items = run_by_rule(paths, chain);
  if (!items) return items.err();
  std::vector<PreviewItem> rows(items->size());
  for_slices(rows.size(), [&](std::size_t, std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) {
      PreviewWorkItem& item = (*items)[k];
      std::optional<std::string> warning;
      if (item.warning) warning = std::move(*item.warning);
      std::string name;
      join_row_name(name, item.stem, item.extension);
      rows[k] = {std::string(paths[k]), std::move(name), std::move(item.extension), std::move(warning)};
    }
  });
  return rows;
}

std::string preview_reply_text(const std::vector<PreviewItem>& rows) {
  std::size_t bytes = 0;
  for (const PreviewItem& row : rows)
    bytes += row_bound(row.original_path, row.preview_name, row.preview_extension, nullptr);
  return joined_reply(rows.size(), bytes, [&](std::size_t begin, std::size_t end, std::string& part) {
    for (std::size_t k = begin; k < end; ++k) {
      const PreviewItem& row = rows[k];
      if (k != begin) part.push_back(',');
      append_row(part, row.original_path, row.preview_name, row.preview_extension,
                 row.warning ? &*row.warning : nullptr);
    }
  });
}

// ---- The working parts (preview_work.h) ------------------------------------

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

void start_work_item(PreviewWorkItem& item, std::string_view path, bool is_dir, path_text::Style style) {
  item.is_dir = is_dir;
  path_text::assign_parts(path_text::split_name(path_text::file_name(path, style).value_or("")), item.stem,
                          item.extension);
}

void join_row_name(std::string& name, std::string_view stem, std::string_view extension) {
  name.assign(stem);
  if (!extension.empty()) {
    name.push_back('.');
    name.append(extension);
  }
}

CollisionPass::CollisionPass(const PathList& paths, path_text::Style style) {
  std::vector<std::string_view> parents(paths.size());
  for_slices(paths.size(), [&](std::size_t, std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) parents[k] = path_text::parent(paths[k], style).value_or("");
  });
  groups_ = numbering::folder_groups(parents);
}

void CollisionPass::run(std::vector<PreviewWorkItem>& items) {
  for_slices(items.size(), [&](std::size_t, std::size_t begin, std::size_t end) {
    std::string name;
    for (std::size_t k = begin; k < end; ++k) {
      join_row_name(name, items[k].stem, items[k].extension);
      path_text::assign_parts(numbering::split_at_last_dot(name), items[k].stem, items[k].extension);
    }
  });
  // Every count is taken from the names as they came in: a numbered item
  // is not counted again under its new name.
  numbering::StemCounts seen(items.size());
  auto stem_of = [&](std::size_t i) { return std::string_view(items[i].stem); };
  std::string name;
  for (std::size_t k = 0; k < items.size(); ++k) {
    const std::uint32_t before = seen.count_before(k, groups_, stem_of);
    if (before == 0) continue;
    PreviewWorkItem& item = items[k];
    std::optional<std::string_view> extension;
    if (!item.extension.empty()) extension = item.extension;
    name = numbering::numbered_name({item.stem, extension}, std::uint64_t{before} + 1);
    path_text::assign_parts(numbering::split_at_last_dot(name), item.stem, item.extension);
  }
}

}  // namespace tsl
