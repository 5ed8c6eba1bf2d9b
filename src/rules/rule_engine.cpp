#include "rules/rule_engine.h"

#include <algorithm>
#include <limits>

#include "rules/unicode_text.h"

namespace tsl::rules {
namespace {

using Kind = PreparedRule::Kind;

// The padding width never exceeds this many characters.
constexpr std::uint64_t kMaxPadding = 65535;

// ---- parameter kinds: a value of another kind, and null, read as absent ----

const Json* find_param(const Json* params, std::string_view key) {
  if (params == nullptr) return nullptr;
  auto it = params->find(key);
  return it == params->end() ? nullptr : &*it;
}

std::optional<std::string> text_param(const Json* params, std::string_view key) {
  const Json* v = find_param(params, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<bool> flag_param(const Json* params, std::string_view key) {
  const Json* v = find_param(params, key);
  if (v == nullptr || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

// A count is written without a sign: the JSON reader keeps such numbers as
// unsigned. (A signed integer with a positive value only comes from JSON built
// in code, never from parsed text, and is taken too.)
std::optional<std::uint64_t> count_param(const Json* params, std::string_view key) {
  const Json* v = find_param(params, key);
  if (v == nullptr) return std::nullopt;
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  if (v->is_number_integer() && v->get<std::int64_t>() > 0) return static_cast<std::uint64_t>(v->get<std::int64_t>());
  return std::nullopt;
}

std::optional<std::int64_t> integer_param(const Json* params, std::string_view key) {
  const Json* v = find_param(params, key);
  if (v == nullptr) return std::nullopt;
  if (v->is_number_unsigned()) {
    auto u = v->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v->is_number_integer()) return v->get<std::int64_t>();
  return std::nullopt;
}

Kind kind_of(std::string_view id) {
  static constexpr std::pair<std::string_view, Kind> kIds[] = {
      {"new_name", Kind::kNewName},         {"prefix", Kind::kPrefix},
      {"suffix", Kind::kSuffix},            {"trim_text", Kind::kTrimText},
      {"numbering", Kind::kNumbering},      {"insert_at", Kind::kInsertAt},
      {"lowercase", Kind::kLowercase},      {"uppercase", Kind::kUppercase},
      {"swap_case", Kind::kSwapCase},       {"title_case", Kind::kTitleCase},
      {"remove_text", Kind::kRemoveText},   {"replace_text", Kind::kReplaceText},
      {"extension_changer", Kind::kExtensionChanger},
  };
  for (const auto& [name, kind] : kIds)
    if (name == id) return kind;
  return Kind::kNone;
}

std::string numbering_separator(const std::optional<std::string>& label) {
  if (!label || *label == "Hyphen (-)") return "-";
  if (*label == "Underscore (_)") return "_";
  if (*label == "Space ( )") return " ";
  return "";
}

void take_option(PreparedRule& r, const Json* params, std::string_view key, std::string_view fallback) {
  auto v = text_param(params, key);
  r.option_given = v.has_value();
  r.option = v ? std::move(*v) : std::string(fallback);
}

// Decimal digits of `n`, zero-padded on the left to `width` digits. A
// negative number (only from a caller other than the page) keeps its minus
// sign in front of the padded digits.
std::string number_text(std::int64_t n, std::uint64_t width) {
  bool negative = n < 0;
  std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  std::string digits = std::to_string(magnitude);
  std::size_t w = static_cast<std::size_t>(std::min(width, kMaxPadding));
  std::string out = negative ? "-" : "";
  if (digits.size() < w) out.append(w - digits.size(), '0');
  out.append(digits);
  return out;
}

std::string trim_stem(std::string_view stem, const PreparedRule& r, std::optional<std::string>& warning) {
  std::size_t n = code_point_count(stem);
  if (r.count > n) {
    push_rule_warning(warning, kTrimWarning);
    return std::string(stem);
  }
  auto length = static_cast<std::size_t>(r.count);
  if (length == n || length == 0) return std::string(stem);
  if (r.option == "Start of the Name") return std::string(stem.substr(byte_offset_of_char(stem, length)));
  return std::string(stem.substr(0, byte_offset_of_char(stem, n - length)));
}

std::string numbered_stem(std::string_view stem, std::uint64_t index, const PreparedRule& r) {
  // start + index * step in signed 64-bit arithmetic, wrapping on overflow.
  auto number = static_cast<std::int64_t>(static_cast<std::uint64_t>(r.start) +
                                          index * static_cast<std::uint64_t>(r.step));
  std::string digits = number_text(number, r.count);
  if (r.option == "Beginning") return digits + r.separator + std::string(stem);
  return std::string(stem) + r.separator + digits;
}

std::string insert_into_stem(std::string_view stem, const PreparedRule& r) {
  std::size_t n = code_point_count(stem);
  std::uint64_t i = r.count;
  std::size_t point;
  if (r.option == "From End") point = i > n ? 0 : n - static_cast<std::size_t>(i);
  else point = i > n ? n : static_cast<std::size_t>(i);
  std::size_t at = byte_offset_of_char(stem, point);
  std::string out(stem.substr(0, at));
  out.append(r.text);
  out.append(stem.substr(at));
  return out;
}

std::string swap_case_part(std::string_view stem, const PreparedRule& r) {
  const std::string& sep = r.text;
  std::uint64_t k = r.count;
  if (k == 0) return std::string(stem);
  // Parts are located by their byte range; only the k-th is rewritten.
  std::size_t part_start = 0, part_end = 0;
  if (sep.empty()) {
    // Parts: an empty part, each character, an empty part.
    std::size_t chars = code_point_count(stem);
    if (k > chars + 2) return std::string(stem);
    if (k == 1 || k == chars + 2) return std::string(stem);  // an empty part
    part_start = byte_offset_of_char(stem, static_cast<std::size_t>(k - 2));
    std::size_t i = part_start;
    bool well_formed = true;
    next_char(stem, i, well_formed);
    part_end = i;
  } else {
    std::uint64_t part = 1;
    std::size_t begin = 0;
    while (true) {
      std::size_t at = stem.find(sep, begin);
      std::size_t end = at == std::string_view::npos ? stem.size() : at;
      if (part == k) {
        part_start = begin;
        part_end = end;
        break;
      }
      if (at == std::string_view::npos) return std::string(stem);
      begin = at + sep.size();
      ++part;
    }
  }
  std::string out(stem.substr(0, part_start));
  out.append(swap_case_chars(stem.substr(part_start, part_end - part_start)));
  out.append(stem.substr(part_end));
  return out;
}

std::string changed_extension(std::string_view extension, const PreparedRule& r) {
  if (r.option == "Append") {
    // An empty old or new extension has nothing to join: the other one is
    // kept as it is, so no stray dot appears.
    if (extension.empty()) return r.text;
    if (r.text.empty()) return std::string(extension);
    return std::string(extension) + "." + r.text;
  }
  if (r.option == "Remove") return "";
  return r.text;
}

}  // namespace

bool check_illegal_chars(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F || std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos;
  });
}

void push_rule_warning(std::optional<std::string>& warning, std::string_view text) {
  if (!warning || warning->empty()) {
    warning = std::string(text);
    return;
  }
  if (warning->find(text) != std::string::npos) return;
  warning->append("; ");
  warning->append(text);
}

std::string swap_case_chars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t start = i;
    bool well_formed = true;
    char32_t c = next_char(text, i, well_formed);
    if (!well_formed) {
      out.append(text.substr(start, i - start));
      continue;
    }
    append_utf8(out, is_uppercase(c) ? first_char_of_lower(c) : first_char_of_upper(c));
  }
  return out;
}

std::string title_case_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool word_start = true;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t start = i;
    bool well_formed = true;
    char32_t c = next_char(text, i, well_formed);
    if (!well_formed) {
      out.append(text.substr(start, i - start));
      word_start = false;
      continue;
    }
    if (is_white_space(c)) {
      out.append(text.substr(start, i - start));
      word_start = true;
      continue;
    }
    out.append(word_start ? char_to_upper_full(c) : char_to_lower_full(c));
    word_start = false;
  }
  return out;
}

PreparedRule prepare_rule(const Json& rule, const RegexCache* cache) {
  PreparedRule r;
  if (!rule.is_object()) return r;
  auto id = rule.find("id");
  if (id == rule.end() || !id->is_string()) return r;
  r.kind = kind_of(id->get_ref<const std::string&>());
  auto p = rule.find("parameters");
  const Json* params = (p != rule.end() && p->is_object()) ? &*p : nullptr;

  switch (r.kind) {
    case Kind::kNone:
    case Kind::kTitleCase:
      break;
    case Kind::kNewName:
    case Kind::kPrefix:
    case Kind::kSuffix: {
      std::string_view key = r.kind == Kind::kNewName ? "base_name" : r.kind == Kind::kPrefix ? "prefix_string"
                                                                                             : "suffix_string";
      r.text = text_param(params, key).value_or("");
      r.illegal = !check_illegal_chars(r.text);
      break;
    }
    case Kind::kTrimText:
      r.count = count_param(params, "length").value_or(0);
      take_option(r, params, "position", "");
      break;
    case Kind::kNumbering:
      r.separator = numbering_separator(text_param(params, "separator"));
      r.start = integer_param(params, "start_value").value_or(1);
      r.step = integer_param(params, "step_value").value_or(1);
      r.count = count_param(params, "padding_zeros").value_or(0);
      take_option(r, params, "position", "");
      break;
    case Kind::kInsertAt:
      r.text = text_param(params, "insert_string").value_or("");
      r.count = count_param(params, "index_position").value_or(0);
      take_option(r, params, "direction", "");
      break;
    case Kind::kLowercase:
    case Kind::kUppercase:
      take_option(r, params, "target", "Name");
      break;
    case Kind::kSwapCase:
      r.text = text_param(params, "separator").value_or("");
      r.count = count_param(params, "occurrence_index").value_or(1);
      break;
    case Kind::kRemoveText:
    case Kind::kReplaceText: {
      r.text = text_param(params, "target_string").value_or("");
      if (r.kind == Kind::kReplaceText) r.replacement = text_param(params, "replacement_string").value_or("");
      take_option(r, params, "occurrence", "All");
      r.regex = flag_param(params, "use_regex").value_or(false);
      if (auto ignore = flag_param(params, "ignore_case")) r.case_sensitive = !*ignore;
      else r.case_sensitive = flag_param(params, "case_sensitive").value_or(true);
      if (!r.regex) break;
      if (cache != nullptr) {
        auto hit = cache->find(std::string_view(r.text));
        if (hit != cache->end()) r.compiled = hit->second.get();
      }
      if (r.compiled == nullptr) {
        r.own_compiled = compile_pattern(r.text);
        r.compiled = r.own_compiled.get();
      }
      if (r.compiled == nullptr) r.regex = false;  // outside the dialect: plain text
      else r.parsed_replacement = parse_replacement(*r.compiled, r.replacement);
      break;
    }
    case Kind::kExtensionChanger: {
      std::string ext = text_param(params, "new_extension").value_or("");
      std::erase(ext, '.');
      r.text = std::move(ext);
      take_option(r, params, "action", "Replace");
      break;
    }
  }
  return r;
}

namespace {

Result<RuleOutput> apply_unbounded(std::string_view stem, std::string_view extension, bool is_dir,
                                   std::uint64_t index, const PreparedRule& r, std::optional<std::string>& warning,
                                   std::size_t max_bytes) {
  auto same_ext = [&](std::string new_stem) { return RuleOutput{std::move(new_stem), std::string(extension)}; };
  switch (r.kind) {
    case Kind::kNone:
      return RuleOutput{std::string(stem), std::string(extension)};
    case Kind::kNewName:
      if (r.illegal) return Err("Base name contains illegal characters");
      return same_ext(r.text);
    case Kind::kPrefix:
      if (r.illegal) return Err("Prefix contains illegal characters");
      return same_ext(r.text + std::string(stem));
    case Kind::kSuffix:
      if (r.illegal) return Err("Suffix contains illegal characters");
      return same_ext(std::string(stem) + r.text);
    case Kind::kTrimText:
      return same_ext(trim_stem(stem, r, warning));
    case Kind::kNumbering:
      return same_ext(numbered_stem(stem, index, r));
    case Kind::kInsertAt:
      return same_ext(insert_into_stem(stem, r));
    case Kind::kLowercase:
    case Kind::kUppercase: {
      auto convert = r.kind == Kind::kLowercase ? &to_lower_full : &to_upper_full;
      bool both = r.option == "Both";
      bool ext_only = r.option == "Extension";
      return RuleOutput{ext_only ? std::string(stem) : convert(stem),
                        both || ext_only ? convert(extension) : std::string(extension)};
    }
    case Kind::kSwapCase:
      return same_ext(swap_case_part(stem, r));
    case Kind::kTitleCase:
      return same_ext(title_case_text(stem));
    case Kind::kRemoveText:
    case Kind::kReplaceText:
    {
      std::size_t room = max_bytes - std::min(max_bytes, extension.size());
      auto text = r.compiled != nullptr && r.parsed_replacement
                      ? regex_replace_bounded(stem, *r.compiled, *r.parsed_replacement, r.replacement, r.option, room)
                      : find_replace_bounded(stem, r.text, r.replacement, r.option, r.regex, r.case_sensitive,
                                             r.compiled, room);
      if (!text) return Err(kNamesTooLargeText);
      return same_ext(std::move(*text));
    }
    case Kind::kExtensionChanger:
      if (is_dir) return RuleOutput{std::string(stem), std::string(extension)};
      push_rule_warning(warning, kExtensionWarning);
      return RuleOutput{std::string(stem), changed_extension(extension, r)};
  }
  return RuleOutput{std::string(stem), std::string(extension)};
}

}  // namespace

Result<RuleOutput> apply_prepared_rule(std::string_view stem, std::string_view extension, bool is_dir,
                                       std::uint64_t index, const PreparedRule& r,
                                       std::optional<std::string>& warning, std::size_t max_bytes) {
  // Only the extension changer records a warning before it can be too long.
  std::optional<std::string> kept;
  if (r.kind == Kind::kExtensionChanger) kept = warning;
  auto out = apply_unbounded(stem, extension, is_dir, index, r, warning, max_bytes);
  if (out && out->stem.size() + out->extension.size() > max_bytes) {
    if (r.kind == Kind::kExtensionChanger) warning = std::move(kept);
    return Err(kNamesTooLargeText);
  }
  return out;
}

Result<RuleOutput> apply_rule(std::string_view stem, std::string_view extension, bool is_dir, std::uint64_t index,
                              const Json& rule, const RegexCache* cache, std::optional<std::string>& warning) {
  return apply_prepared_rule(stem, extension, is_dir, index, prepare_rule(rule, cache), warning);
}

}  // namespace tsl::rules
