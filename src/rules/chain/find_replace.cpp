#include "rules/chain/find_replace.h"

#include <algorithm>
#include <vector>

#include "rules/chain/unicode_text.h"

namespace tsl::rules {
namespace {

struct Span {
  std::size_t start;
  std::size_t end;
};

bool is_first(std::string_view occurrence) { return occurrence == "First"; }
bool is_last(std::string_view occurrence) { return occurrence == "Last"; }

// Never hand RE2 a null data pointer: offsets are computed from it.
std::string_view non_null(std::string_view text) { return text.data() == nullptr ? std::string_view("", 0) : text; }

// stem with `spans` (sorted, non-overlapping) replaced by `replacement`.
std::string replace_spans(std::string_view stem, const std::vector<Span>& spans, std::string_view replacement) {
  std::string out;
  out.reserve(stem.size() + spans.size() * replacement.size());
  std::size_t at = 0;
  for (const Span& s : spans) {
    out.append(stem.substr(at, s.start - at));
    out.append(replacement);
    at = s.end;
  }
  out.append(stem.substr(at));
  return out;
}

// Keeps the spans the occurrence asks for.
void select_occurrence(std::vector<Span>& spans, std::string_view occurrence) {
  if (spans.empty()) return;
  if (is_first(occurrence)) spans.erase(spans.begin() + 1, spans.end());
  else if (is_last(occurrence)) spans.erase(spans.begin(), spans.end() - 1);
}

// ---- plain mode ----

// Non-overlapping occurrences of `needle`, left to right; an empty needle
// matches at every character boundary.
std::vector<Span> find_literal(std::string_view haystack, std::string_view needle) {
  std::vector<Span> out;
  if (needle.empty()) {
    for (std::size_t b : char_boundaries(haystack)) out.push_back({b, b});
    return out;
  }
  // UTF-8 is self-synchronising: a byte match of a well-formed needle starts
  // and ends on character boundaries.
  for (std::size_t at = haystack.find(needle); at != std::string_view::npos; at = haystack.find(needle, at)) {
    out.push_back({at, at + needle.size()});
    at += needle.size();
  }
  return out;
}

std::string plain_replace(std::string_view stem, std::string_view target, std::string_view replacement,
                          std::string_view occurrence, bool case_sensitive) {
  std::vector<Span> spans;
  if (case_sensitive) {
    spans = find_literal(stem, target);
  } else {
    LoweredText lowered = to_lower_full_mapped(stem);
    std::string lowered_target = to_lower_full(target);
    std::vector<Span> found = find_literal(lowered.text, lowered_target);
    spans.reserve(found.size());
    // Carry each match back to the stem characters it spans. A boundary
    // inside one character's lowered form (U+0130 lowers to two characters)
    // falls to the start of that character; a match that would then begin
    // before the previous one ended, or a second empty match at the same
    // place, is dropped.
    for (const Span& m : found) {
      Span s{lowered.source_start[m.start], m.end == m.start ? lowered.source_start[m.start] : lowered.source_end[m.end - 1]};
      if (!spans.empty()) {
        const Span& prev = spans.back();
        if (s.start < prev.end || (s.start == s.end && s.start == prev.end)) continue;
      }
      spans.push_back(s);
    }
  }
  if (spans.empty()) return std::string(stem);
  select_occurrence(spans, occurrence);
  return replace_spans(stem, spans, replacement);
}

// ---- regular-expression mode ----

// Calls f(groups) for each leftmost non-overlapping match, left to right.
// groups[0] is the whole match; `count` groups are asked for.
template <class F>
void for_each_match(const re2::RE2& re, std::string_view text, re2::StringPiece* groups, int count, F&& f) {
  re2::StringPiece piece(text.data(), text.size());
  std::size_t pos = 0;
  bool have_previous = false;
  std::size_t previous_end = 0;
  while (pos <= text.size()) {
    if (!re.Match(piece, pos, text.size(), re2::RE2::UNANCHORED, groups, count)) return;
    std::size_t start = static_cast<std::size_t>(groups[0].data() - text.data());
    std::size_t end = start + groups[0].size();
    if (start == end && have_previous && start == previous_end) {
      // An empty match right where the last one ended: step over one
      // character and search again.
      if (pos >= text.size()) return;
      bool well_formed = true;
      next_char(text, pos, well_formed);
      continue;
    }
    f(groups);
    have_previous = true;
    previous_end = end;
    pos = end;
  }
}

// One piece of a parsed replacement template.
struct TemplatePiece {
  std::string literal;  // text to copy (when group < 0 and !is_group)
  bool is_group = false;
  int group = -1;  // group index, or -1 for a group that does not exist
};

bool is_name_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int resolve_group(const re2::RE2& re, std::string_view name) {
  if (all_digits(name)) {
    // Digits name a group by number; a number past the last group is none.
    if (name.size() > 9) return -1;
    int n = std::stoi(std::string(name));
    return n <= re.NumberOfCapturingGroups() ? n : -1;
  }
  const auto& named = re.NamedCapturingGroups();
  auto it = named.find(std::string(name));
  return it == named.end() ? -1 : it->second;
}

// Parses the replacement's group references:
//  $$ is one dollar sign; ${name} names a group (by number when all
//  digits); $name takes the longest run of [A-Za-z0-9_]; a dollar sign
//  with no valid name after it (end of text, another character, an unclosed
//  brace) is a literal dollar sign.
std::vector<TemplatePiece> parse_template(const re2::RE2& re, std::string_view rep, int& max_group) {
  std::vector<TemplatePiece> pieces;
  std::string literal;
  auto flush = [&] {
    if (!literal.empty()) pieces.push_back({std::move(literal), false, -1});
    literal.clear();
  };
  auto add_group = [&](std::string_view name) {
    flush();
    int g = resolve_group(re, name);
    max_group = std::max(max_group, g);
    pieces.push_back({"", true, g});
  };
  std::size_t i = 0;
  while (i < rep.size()) {
    std::size_t dollar = rep.find('$', i);
    if (dollar == std::string_view::npos) {
      literal.append(rep.substr(i));
      break;
    }
    literal.append(rep.substr(i, dollar - i));
    i = dollar;
    if (i + 1 < rep.size() && rep[i + 1] == '$') {
      literal.push_back('$');
      i += 2;
      continue;
    }
    if (i + 1 < rep.size() && rep[i + 1] == '{') {
      std::size_t close = rep.find('}', i + 2);
      if (close == std::string_view::npos) {
        literal.push_back('$');
        i += 1;
        continue;
      }
      add_group(rep.substr(i + 2, close - (i + 2)));
      i = close + 1;
      continue;
    }
    std::size_t name_end = i + 1;
    while (name_end < rep.size() && is_name_byte(rep[name_end])) ++name_end;
    if (name_end == i + 1) {
      literal.push_back('$');
      i += 1;
      continue;
    }
    add_group(rep.substr(i + 1, name_end - (i + 1)));
    i = name_end;
  }
  flush();
  return pieces;
}

std::string regex_replace(const re2::RE2& re, std::string_view stem, std::string_view replacement,
                          std::string_view occurrence) {
  re2::StringPiece whole;
  if (is_first(occurrence) || is_last(occurrence)) {
    std::vector<Span> spans;
    if (is_first(occurrence)) {
      re2::StringPiece piece(stem.data(), stem.size());
      if (re.Match(piece, 0, stem.size(), re2::RE2::UNANCHORED, &whole, 1)) {
        auto start = static_cast<std::size_t>(whole.data() - stem.data());
        spans.push_back({start, start + whole.size()});
      }
    } else {
      for_each_match(re, stem, &whole, 1, [&](const re2::StringPiece* g) {
        auto start = static_cast<std::size_t>(g[0].data() - stem.data());
        Span s{start, start + g[0].size()};
        if (spans.empty()) spans.push_back(s);
        else spans[0] = s;
      });
    }
    if (spans.empty()) return std::string(stem);
    return replace_spans(stem, spans, replacement);
  }

  int max_group = 0;
  std::vector<TemplatePiece> pieces = parse_template(re, replacement, max_group);
  std::vector<re2::StringPiece> groups(static_cast<std::size_t>(max_group) + 1);
  std::string out;
  std::size_t at = 0;
  bool matched = false;
  for_each_match(re, stem, groups.data(), static_cast<int>(groups.size()), [&](const re2::StringPiece* g) {
    matched = true;
    auto start = static_cast<std::size_t>(g[0].data() - stem.data());
    out.append(stem.substr(at, start - at));
    for (const TemplatePiece& p : pieces) {
      if (!p.is_group) out.append(p.literal);
      else if (p.group >= 0 && g[p.group].data() != nullptr) out.append(g[p.group].data(), g[p.group].size());
    }
    at = start + g[0].size();
  });
  if (!matched) return std::string(stem);
  out.append(stem.substr(at));
  return out;
}

}  // namespace

std::unique_ptr<const re2::RE2> compile_pattern(std::string_view pattern) {
  re2::RE2::Options options;
  options.set_log_errors(false);
  auto re = std::make_unique<const re2::RE2>(re2::StringPiece(pattern.data(), pattern.size()), options);
  if (!re->ok()) return nullptr;
  return re;
}

std::string find_replace_text(std::string_view stem, std::string_view target, std::string_view replacement,
                              std::string_view occurrence, bool regex, bool case_sensitive,
                              const re2::RE2* compiled) {
  stem = non_null(stem);
  if (regex) {
    std::unique_ptr<const re2::RE2> own;
    if (compiled == nullptr) {
      own = compile_pattern(target);
      compiled = own.get();
    }
    if (compiled != nullptr) return regex_replace(*compiled, stem, replacement, occurrence);
  }
  return plain_replace(stem, target, replacement, occurrence, case_sensitive);
}

}  // namespace tsl::rules
