#include "commands/rules_engine/preview.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <exception>
#include <functional>
#include <system_error>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include "fs/collision_numbering.h"
#include "lib/json_text.h"
#include "lib/runtime.h"
#include "lib/path_text.h"
#include "rules/chain/rule_engine.h"
#include "rules/chain/unicode_text.h"

namespace tsl {
namespace {

bool has_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

// The folder test of one path: one statx asking for the file type alone,
// following links like stat. `at` is a folder opened with O_PATH or
// AT_FDCWD; `name` is followed by a NUL byte in memory.
bool names_dir(int at, const char* name) {
  struct statx st;
  return ::statx(at, name, AT_STATX_DONT_SYNC, STATX_TYPE, &st) == 0 && (st.stx_mask & STATX_TYPE) != 0 &&
         S_ISDIR(st.stx_mode);
}

// `path` is followed by a NUL byte in memory (a std::string's text, or a
// PathList's).
bool is_existing_dir(std::string_view path) {
  // A path with a NUL byte names nothing: stat would see a shorter path.
  if (path.empty() || has_nul(path)) return false;
  return names_dir(AT_FDCWD, path.data());
}

// Folder tests of many paths, most of them in a few folders: each folder is
// opened once (O_PATH, following links like stat) and the names in it are
// looked up relative to it, which spares the kernel the walk down the whole
// path per name. Gives the same answers as is_existing_dir.
class FolderTester {
 public:
  FolderTester() = default;
  FolderTester(const FolderTester&) = delete;
  FolderTester& operator=(const FolderTester&) = delete;
  ~FolderTester() { close_parent(); }

  // `path` is followed by a NUL byte in memory.
  bool is_dir(std::string_view path) {
    if (path.empty() || has_nul(path)) return false;
    std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // Only a plain last name is looked up relative to its folder.
    if (slash == std::string_view::npos || slash == 0 || name.empty() || name == "." || name == "..")
      return is_existing_dir(path);
    std::string_view parent = path.substr(0, slash);
    if (parent != parent_ || fd_ == -2) {
      close_parent();
      parent_.assign(parent);
      fd_ = ::open(parent_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd_ < 0) return is_existing_dir(path);
    return names_dir(fd_, path.data() + slash + 1);
  }

 private:
  void close_parent() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -2;
  }
  std::string parent_;
  int fd_ = -2;  // -2: no folder opened yet, -1: the folder could not be opened
};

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

// Below this many items the work of a step runs on the calling thread.
constexpr std::size_t kParallelThreshold = 4096;
constexpr unsigned kMaxThreads = 16;

unsigned thread_count() { return std::min(kMaxThreads, std::max(1u, std::thread::hardware_concurrency())); }

// How many slices for_slices cuts n items into: one below the threshold.
std::size_t slice_count(std::size_t n) { return n < kParallelThreshold ? 1 : thread_count(); }

// Runs fn(slice, begin, end) over the slice_count(n) slices of [0, n): on
// the shared runtime's workers for a large batch, else on the calling
// thread. Each slice touches only its own items. The calling thread takes
// slices too, so the work ends even when every worker is busy (or the
// caller is itself a worker); this returns once every slice has run.
template <class F>
void for_slices(std::size_t n, F&& fn) {
  std::size_t slices = slice_count(n);
  if (slices < 2) {
    fn(std::size_t{0}, std::size_t{0}, n);
    return;
  }
  std::size_t chunk = (n + slices - 1) / slices;
  slices = (n + chunk - 1) / chunk;
  // A failure inside a slice (out of memory) is carried back to this
  // thread and rethrown here, after every slice has ended.
  std::vector<std::exception_ptr> failures(slices);
  struct Progress {
    explicit Progress(std::size_t total) : slices(total) {}
    const std::size_t slices;
    std::atomic<std::size_t> next{0};
    std::size_t done = 0;
    std::mutex lock;
    std::condition_variable ended;
  };
  auto progress = std::make_shared<Progress>(slices);
  std::function<void(std::size_t)> run = [&](std::size_t slice) {
    try {
      fn(slice, slice * chunk, std::min(n, (slice + 1) * chunk));
    } catch (...) {
      failures[slice] = std::current_exception();
    }
    std::lock_guard hold(progress->lock);
    if (++progress->done == progress->slices) progress->ended.notify_all();
  };
  // A worker takes slices until none is left. One that starts after the
  // last was taken touches only `progress`, which it shares: `run` is only
  // reached through a slice taken, and this call waits for every one.
  auto take = [](Progress& p, const std::function<void(std::size_t)>& body) {
    for (std::size_t slice; (slice = p.next.fetch_add(1)) < p.slices;) body(slice);
  };
  const std::function<void(std::size_t)>* body = &run;
  for (std::size_t k = 1; k < slices; ++k) {
    try {
      Runtime::shared().spawn([progress, body, take] { take(*progress, *body); });
    } catch (...) {
      break;  // no more tasks to be had: this thread takes the rest
    }
  }
  take(*progress, run);
  std::unique_lock hold(progress->lock);
  progress->ended.wait(hold, [&] { return progress->done == progress->slices; });
  hold.unlock();
  for (const auto& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

// The working state of one item; its path stays in the PathList.
struct ItemState {
  std::string stem;
  std::string extension;  // without its dot
  std::unique_ptr<std::string> warning;
  bool is_dir = false;
};

void start_item(ItemState& item, std::string_view path, bool is_dir) {
  item.is_dir = is_dir;
  split_name(path_text::file_name(path, path_text::kHostStyle).value_or(""), /*leading_dot_counts=*/false, item.stem,
             item.extension);
}

// The collision pass of the preview on its items: the same as
// map_preview_items, resolve_collisions and apply_collision_names in a row,
// without copying the paths.
class CollisionPass {
 public:
  explicit CollisionPass(const PathList& paths) {
    std::vector<std::string_view> parents(paths.size());
    for_slices(paths.size(), [&](std::size_t, std::size_t begin, std::size_t end) {
      for (std::size_t k = begin; k < end; ++k) parents[k] = path_text::parent(paths[k], path_text::kHostStyle).value_or("");
    });
    groups_ = numbering::folder_groups(parents);
    names_.resize(paths.size());
  }
  void run(std::vector<ItemState>& items) {
    for_slices(items.size(), [&](std::size_t, std::size_t begin, std::size_t end) {
      for (std::size_t k = begin; k < end; ++k) {
        names_[k].assign(items[k].stem);
        if (!items[k].extension.empty()) {
          names_[k].push_back('.');
          names_[k].append(items[k].extension);
        }
      }
    });
    numbering::number_repeated_stems(groups_, names_);
    for_slices(items.size(), [&](std::size_t, std::size_t begin, std::size_t end) {
      for (std::size_t k = begin; k < end; ++k)
        split_name(names_[k], /*leading_dot_counts=*/true, items[k].stem, items[k].extension);
    });
  }

 private:
  std::vector<std::uint32_t> groups_;
  std::vector<std::string> names_;  // kept between passes to reuse their storage
};

// Steps 2 to 4 of a call: the items of `paths` under the chain, or the
// first rule error.
Result<std::vector<ItemState>> run_preview(const PathList& paths, const PreviewInput& input) {
  rules::RegexCache cache = build_regex_cache(input.rule_chain);
  const rules::RegexCache* cache_or_none = cache.empty() ? nullptr : &cache;
  bool collision_pass = input.collision_strategy &&
                        collision_strategy_of(*input.collision_strategy) == CollisionStrategy::kAppendNumber;
  std::uint64_t offset = input.index_offset.value_or(0);

  // The folder test and the name's split, one pass per slice.
  std::vector<ItemState> items(paths.size());
  for_slices(items.size(), [&](std::size_t, std::size_t begin, std::size_t end) {
    FolderTester tester;
    for (std::size_t k = begin; k < end; ++k) start_item(items[k], paths[k], tester.is_dir(paths[k]));
  });

  // The bytes of all the names held now. An item may grow up to
  // kMaxNameBytes and by its thread's share of what is left of
  // kMaxNamesBytes (the threads grow theirs at the same time); the first item
  // that would pass either, or bring the whole past the second, ends the
  // call, and the other threads stop at their next item.
  std::atomic<std::size_t> names_bytes{0};
  const std::size_t threads = slice_count(items.size());
  for (const ItemState& item : items) names_bytes += item.stem.size() + item.extension.size();
  std::atomic<bool> too_large{names_bytes > rules::kMaxNamesBytes};

  std::optional<CollisionPass> collisions;
  if (collision_pass) collisions.emplace(paths);
  for (const Json& rule : input.rule_chain) {
    if (too_large) break;
    rules::PreparedRule prepared = rules::prepare_rule(rule, cache_or_none);
    auto apply = [&](std::size_t p) -> Status {
      if (too_large) return ok_status();
      ItemState& item = items[p];
      std::size_t before = item.stem.size() + item.extension.size();
      std::size_t held = names_bytes.load();
      std::size_t share = (rules::kMaxNamesBytes - std::min(held, rules::kMaxNamesBytes)) / threads;
      std::size_t room = std::max(before, std::min(rules::kMaxNameBytes, before + share));
      std::optional<std::string> warning;
      if (item.warning) warning = std::move(*item.warning);
      auto out = rules::apply_prepared_rule(item.stem, item.extension, item.is_dir, offset + p, prepared, warning, room);
      if (warning) {
        if (!item.warning) item.warning = std::make_unique<std::string>();
        *item.warning = std::move(*warning);
      }
      if (!out) {
        if (out.error() == rules::kNamesTooLargeText) too_large = true;
        return out.err();
      }
      std::size_t after = out->stem.size() + out->extension.size();
      if (after >= before) {
        if (names_bytes += after - before; names_bytes > rules::kMaxNamesBytes) {
          too_large = true;
          return Err(rules::kNamesTooLargeText);
        }
      } else {
        names_bytes -= before - after;
      }
      item.stem = std::move(out->stem);
      item.extension = std::move(out->extension);
      return ok_status();
    };
    if (items.empty()) continue;
    // A rule's error depends on the rule alone, so the first item shows it;
    // once that item has passed, the others can only fail by passing the
    // size bound, and are independent of each other.
    if (auto first = apply(0); !first) return first.err();
    for_slices(items.size() - 1, [&](std::size_t, std::size_t begin, std::size_t end) {
      for (std::size_t p = begin + 1; p < end + 1; ++p) (void)apply(p);
    });
    if (collisions && !too_large) collisions->run(items);
  }
  if (too_large) return Err(rules::kNamesTooLargeText);
  if (collisions && input.rule_chain.empty()) collisions->run(items);
  return items;
}

}  // namespace

namespace {
std::string reply_text(std::string text) {
  return path_text::is_valid_utf8(text) ? std::move(text) : rules::well_formed_utf8(text);
}
}  // namespace

// A JSON string of `text`, ill-formed UTF-8 repaired as in to_json.
void append_json_string(std::string& out, std::string_view text) {
  std::size_t mark = out.size();
  if (append_json_escaped(out, text) && !path_text::is_valid_utf8(text)) {
    out.resize(mark);
    append_json_escaped(out, rules::well_formed_utf8(text));
  }
}

std::size_t reply_row_size(const PreviewItem& row) {
  return 80 + row.original_path.size() + row.preview_name.size() + row.preview_extension.size() +
         (row.warning ? row.warning->size() : 0);
}

namespace {

// Rows [begin, end) as JSON objects joined by commas.
void append_rows(std::string& out, const std::vector<PreviewItem>& rows, std::size_t begin, std::size_t end) {
  std::size_t size = 0;
  for (std::size_t k = begin; k < end; ++k) size += reply_row_size(rows[k]);
  out.reserve(out.size() + size);
  for (std::size_t k = begin; k < end; ++k) {
    const PreviewItem& row = rows[k];
    if (k != begin) out.push_back(',');
    out.append("{\"original_path\":");
    append_json_string(out, row.original_path);
    out.append(",\"preview_name\":");
    append_json_string(out, row.preview_name);
    out.append(",\"preview_extension\":");
    append_json_string(out, row.preview_extension);
    out.append(",\"warning\":");
    if (row.warning && !row.warning->empty()) append_json_string(out, *row.warning);
    else out.append("null");
    out.push_back('}');
  }
}

}  // namespace

std::string preview_reply_text(const std::vector<PreviewItem>& rows) {
  // Slices are written apart (on threads for a large reply) and joined.
  std::vector<std::string> parts(slice_count(rows.size()));
  for_slices(rows.size(), [&](std::size_t slice, std::size_t begin, std::size_t end) {
    append_rows(parts[slice], rows, begin, end);
  });
  std::size_t size = 2 + parts.size();
  for (const auto& part : parts) size += part.size();
  std::string out;
  out.reserve(size);
  out.push_back('[');
  bool first = true;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (!first) out.push_back(',');
    first = false;
    out.append(part);
  }
  out.push_back(']');
  return out;
}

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
  std::vector<std::string_view> parents;
  parents.reserve(rows.size());
  for (const PreviewItem& row : rows) parents.push_back(path_text::parent(row.original_path, style).value_or(""));
  std::vector<std::uint32_t> groups = numbering::folder_groups(parents);
  std::vector<std::string> names;
  names.reserve(rows.size());
  for (PreviewItem& row : rows) names.push_back(std::move(row.preview_name));
  numbering::number_repeated_stems(groups, names);
  for (std::size_t k = 0; k < rows.size(); ++k) rows[k].preview_name = std::move(names[k]);
}

void apply_collision_names(std::vector<PreviewWorkItem>& items, const std::vector<PreviewItem>& rows) {
  std::size_t n = std::min(items.size(), rows.size());
  for (std::size_t k = 0; k < n; ++k)
    split_name(rows[k].preview_name, /*leading_dot_counts=*/true, items[k].stem, items[k].extension);
}

std::vector<PreviewItem> take_preview_items(std::vector<PreviewWorkItem>& items) {
  std::vector<PreviewItem> rows(items.size());
  for_slices(items.size(), [&](std::size_t, std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) {
      PreviewWorkItem& item = items[k];
      rows[k] = {std::move(item.original_path), joined_name(item.stem, item.extension), std::move(item.extension),
                 std::move(item.warning)};
    }
  });
  items.clear();
  return rows;
}

PathList::PathList(std::vector<std::string> paths) {
  std::size_t bytes = 0;
  for (const std::string& path : paths) bytes += path.size() + 1;
  reserve(paths.size(), bytes);
  for (std::string& path : paths) {
    push_back(path);
    std::string().swap(path);
  }
}

void PathList::reserve(std::size_t count, std::size_t bytes) {
  ends_.reserve(count);
  text_.reserve(bytes);
}

void PathList::push_back(std::string_view path) {
  text_.append(path);
  ends_.push_back(text_.size());
  text_.push_back('\0');
}

Result<std::vector<PreviewItem>> preview_rename_batch(PreviewInput input) {
  PathList paths(std::move(input.paths));
  auto items = run_preview(paths, input);
  if (!items) return items.err();
  std::vector<PreviewItem> rows(items->size());
  for_slices(rows.size(), [&](std::size_t, std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) {
      ItemState& item = (*items)[k];
      std::optional<std::string> warning;
      if (item.warning) warning = std::move(*item.warning);
      rows[k] = {std::string(paths[k]), joined_name(item.stem, item.extension), std::move(item.extension),
                 std::move(warning)};
    }
  });
  return rows;
}

namespace {

// One reply row of an item, appended to `out`; `name` is scratch space.
void append_item_row(std::string& out, std::string& name, std::string_view path, const ItemState& item) {
  name.assign(item.stem);
  if (!item.extension.empty()) {
    name.push_back('.');
    name.append(item.extension);
  }
  out.append("{\"original_path\":");
  append_json_string(out, path);
  out.append(",\"preview_name\":");
  append_json_string(out, name);
  out.append(",\"preview_extension\":");
  append_json_string(out, item.extension);
  out.append(",\"warning\":");
  if (item.warning && !item.warning->empty()) append_json_string(out, *item.warning);
  else out.append("null");
  out.push_back('}');
}

}  // namespace

Result<std::string> preview_reply(PathList paths, const PreviewInput& input) {
  auto items = run_preview(paths, input);
  if (!items) return items.err();
  const std::size_t n = items->size();
  // The bound on the reply, as the rows would count it.
  std::atomic<std::size_t> bound{0};
  for_slices(n, [&](std::size_t, std::size_t begin, std::size_t end) {
    std::size_t size = 0;
    for (std::size_t k = begin; k < end; ++k) {
      const ItemState& item = (*items)[k];
      std::size_t name = item.stem.size() + (item.extension.empty() ? 0 : 1 + item.extension.size());
      size += 80 + paths[k].size() + name + item.extension.size() + (item.warning ? item.warning->size() : 0);
    }
    bound += size;
  });
  if (bound > kMaxPreviewReplyBytes) return Err(kPreviewReplyTooLargeText);

  // Written once, in place: each slice measures its rows, then writes them
  // at its own offset of the one reply text.
  const std::size_t slices = slice_count(n);
  std::vector<std::size_t> slice_bytes(slices, 0);
  constexpr std::size_t kFlushBytes = 64 * 1024;
  for_slices(n, [&](std::size_t slice, std::size_t begin, std::size_t end) {
    std::string row, name;
    std::size_t size = 0;
    for (std::size_t k = begin; k < end; ++k) {
      row.clear();
      append_item_row(row, name, paths[k], (*items)[k]);
      size += row.size() + (k != begin ? 1 : 0);
    }
    slice_bytes[slice] = size;
  });
  std::vector<std::size_t> at(slices, 0);
  std::size_t total = 1;
  bool first = true;
  for (std::size_t s = 0; s < slices; ++s) {
    if (slice_bytes[s] == 0) continue;
    if (!first) ++total;  // the comma between slices
    first = false;
    at[s] = total;
    total += slice_bytes[s];
  }
  std::string out(total + 1, ',');
  out.front() = '[';
  out.back() = ']';
  for_slices(n, [&](std::size_t slice, std::size_t begin, std::size_t end) {
    std::string buffer, name;
    std::size_t pos = at[slice];
    for (std::size_t k = begin; k < end; ++k) {
      if (k != begin) buffer.push_back(',');
      append_item_row(buffer, name, paths[k], (*items)[k]);
      if (buffer.size() >= kFlushBytes || k + 1 == end) {
        std::memcpy(out.data() + pos, buffer.data(), buffer.size());
        pos += buffer.size();
        buffer.clear();
      }
    }
  });
  return out;
}

}  // namespace tsl
