#include "rules/find_replace.h"

#include <string.h>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <re2/re2.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <type_traits>
#include <optional>
#include <vector>

#include "rules/unicode_text.h"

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

// stem with `spans` (sorted, non-overlapping) replaced by `replacement`;
// none when that is longer than max_bytes.
std::optional<std::string> replace_spans(std::string_view stem, const std::vector<Span>& spans,
                                         std::string_view replacement, std::size_t max_bytes) {
  std::size_t size = stem.size();
  for (const Span& s : spans) {
    size -= s.end - s.start;
    if (replacement.size() > max_bytes - std::min(size, max_bytes)) return std::nullopt;
    size += replacement.size();
  }
  if (size > max_bytes) return std::nullopt;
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
  // and ends on character boundaries. memmem is linear in the worst case
  // (two-way matching), where a naive search of a long needle in a long text
  // of near misses is quadratic.
  std::size_t at = 0;
  while (at + needle.size() <= haystack.size()) {
    const void* hit = ::memmem(haystack.data() + at, haystack.size() - at, needle.data(), needle.size());
    if (hit == nullptr) break;
    auto start = static_cast<std::size_t>(static_cast<const char*>(hit) - haystack.data());
    out.push_back({start, start + needle.size()});
    at = start + needle.size();
  }
  return out;
}

std::optional<std::string> plain_replace(std::string_view stem, std::string_view target, std::string_view replacement,
                                         std::string_view occurrence, bool case_sensitive, std::size_t max_bytes) {
  std::vector<Span> spans;
  if (case_sensitive) {
    spans = find_literal(stem, target);
  } else if (is_ascii(stem) && is_ascii(target)) {
    // ASCII lower-cases byte for byte: positions are the same in both texts.
    spans = find_literal(to_lower_full(stem), to_lower_full(target));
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
  return replace_spans(stem, spans, replacement, max_bytes);
}

// ---- regular-expression mode ----

}  // namespace

struct CompiledPattern::Engine {
  pcre2_code* code = nullptr;
  pcre2_match_context* limits = nullptr;
  int groups = 0;  // capturing groups

  ~Engine() {
    pcre2_match_context_free(limits);
    pcre2_code_free(code);
  }
};

CompiledPattern::CompiledPattern(std::unique_ptr<Engine> engine) : engine_(std::move(engine)) {}
CompiledPattern::~CompiledPattern() = default;

namespace {

using Engine = CompiledPattern::Engine;

// The calling thread's match data, with room for at least `pairs` offset
// pairs: made once per thread (and grown for a pattern with more groups)
// rather than once per search. Null when out of memory.
pcre2_match_data* thread_match_data(int pairs) {
  struct Held {
    pcre2_match_data* data = nullptr;
    ~Held() { pcre2_match_data_free(data); }
  };
  thread_local Held held;
  auto want = static_cast<uint32_t>(std::max(pairs, 16));
  if (held.data == nullptr || pcre2_get_ovector_count(held.data) < want) {
    pcre2_match_data_free(held.data);
    held.data = pcre2_match_data_create(want, nullptr);
  }
  return held.data;
}

// One search's offsets: pairs of (start, end) per group, PCRE2_UNSET for a
// group that did not take part.
class Matcher {
 public:
  Matcher(const Engine& engine, std::string_view text)
      : engine_(engine), text_(text), data_(thread_match_data(engine.groups + 1)) {}
  Matcher(const Matcher&) = delete;
  Matcher& operator=(const Matcher&) = delete;

  enum class Found { kMatch, kNone, kGaveUp };

  // The leftmost match starting at or after `pos`.
  Found search(std::size_t pos) {
    if (data_ == nullptr) return Found::kGaveUp;
    // The text is checked for UTF-8 once; later searches of it skip that.
    uint32_t options = checked_ ? PCRE2_NO_UTF_CHECK : 0;
    int rc = pcre2_match(engine_.code, reinterpret_cast<PCRE2_SPTR>(text_.data()), text_.size(), pos, options, data_,
                         engine_.limits);
    if (rc == PCRE2_ERROR_NOMATCH) {
      checked_ = true;
      return Found::kNone;
    }
    // Anything else below zero: the match or depth limit, or a text that is
    // not UTF-8.
    if (rc < 0) return Found::kGaveUp;
    checked_ = true;
    return Found::kMatch;
  }

  // Group g of the last match, or nullopt when it did not take part.
  std::optional<Span> group(int g) const {
    const PCRE2_SIZE* v = pcre2_get_ovector_pointer(data_);
    if (g < 0 || static_cast<uint32_t>(g) >= pcre2_get_ovector_count(data_) || v[2 * g] == PCRE2_UNSET)
      return std::nullopt;
    return Span{v[2 * g], v[2 * g + 1]};
  }
  Span whole() const { return *group(0); }

 private:
  const Engine& engine_;
  std::string_view text_;
  pcre2_match_data* data_;
  bool checked_ = false;
};

// Calls f(matcher) for each leftmost non-overlapping match, left to right,
// until f returns false (a callback returning nothing goes through every
// match). False when the search gave up (the caller then leaves the text
// alone).
template <class F>
bool for_each_match(const Engine& engine, std::string_view text, F&& f) {
  Matcher m(engine, text);
  std::size_t pos = 0;
  bool have_previous = false;
  std::size_t previous_end = 0;
  while (pos <= text.size()) {
    Matcher::Found found = m.search(pos);
    if (found == Matcher::Found::kGaveUp) return false;
    if (found == Matcher::Found::kNone) return true;
    Span s = m.whole();
    if (s.start == s.end && have_previous && s.start == previous_end) {
      // An empty match right where the last one ended: step over one
      // character and search again.
      if (pos >= text.size()) return true;
      bool well_formed = true;
      next_char(text, pos, well_formed);
      continue;
    }
    if constexpr (std::is_same_v<decltype(f(m)), bool>) {
      if (!f(m)) return true;
    } else {
      f(m);
    }
    have_previous = true;
    previous_end = s.end;
    pos = s.end;
  }
  return true;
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

int resolve_group(const Engine& engine, std::string_view name) {
  if (all_digits(name)) {
    // Digits name a group by number; a number past the last group is none.
    if (name.size() > 9) return -1;
    int n = std::stoi(std::string(name));
    return n <= engine.groups ? n : -1;
  }
  std::string z(name);
  int n = pcre2_substring_number_from_name(engine.code, reinterpret_cast<PCRE2_SPTR>(z.c_str()));
  return n > 0 ? n : -1;
}

// Parses the replacement's group references:
//  $$ is one dollar sign; ${name} names a group (by number when all
//  digits); $name takes the longest run of [A-Za-z0-9_]; a dollar sign
//  with no valid name after it (end of text, another character, an unclosed
//  brace) is a literal dollar sign.
std::vector<TemplatePiece> parse_template(const Engine& engine, std::string_view rep) {
  std::vector<TemplatePiece> pieces;
  std::string literal;
  auto flush = [&] {
    if (!literal.empty()) pieces.push_back({std::move(literal), false, -1});
    literal.clear();
  };
  auto add_group = [&](std::string_view name) {
    flush();
    pieces.push_back({"", true, resolve_group(engine, name)});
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

std::optional<std::string> regex_replace(const Engine& engine, std::string_view stem, std::string_view replacement,
                                         const std::vector<TemplatePiece>* parsed, std::string_view occurrence,
                                         std::size_t max_bytes) {
  if (is_first(occurrence) || is_last(occurrence)) {
    std::vector<Span> spans;
    if (is_first(occurrence)) {
      Matcher m(engine, stem);
      if (m.search(0) == Matcher::Found::kMatch) spans.push_back(m.whole());
    } else if (!for_each_match(engine, stem, [&](const Matcher& m) {
                 if (spans.empty()) spans.push_back(m.whole());
                 else spans[0] = m.whole();
               })) {
      return std::string(stem);
    }
    if (spans.empty()) return std::string(stem);
    return replace_spans(stem, spans, replacement, max_bytes);
  }

  std::vector<TemplatePiece> own;
  if (parsed == nullptr) {
    own = parse_template(engine, replacement);
    parsed = &own;
  }
  const std::vector<TemplatePiece>& pieces = *parsed;
  std::string out;
  std::size_t at = 0;
  bool matched = false;
  bool too_long = false;
  // Each piece is measured before it is added, so that the text never
  // grows past the bound.
  auto add = [&](std::string_view piece) {
    if (too_long || piece.size() > max_bytes - out.size()) {
      too_long = true;
      return;
    }
    out.append(piece);
  };
  bool whole = for_each_match(engine, stem, [&](const Matcher& m) {
    matched = true;
    Span s = m.whole();
    add(stem.substr(at, s.start - at));
    for (const TemplatePiece& p : pieces) {
      if (!p.is_group) {
        add(p.literal);
      } else if (auto g = m.group(p.group)) {
        add(stem.substr(g->start, g->end - g->start));
      }
    }
    at = s.end;
    return !too_long;
  });
  if (too_long) return std::nullopt;
  if (!matched || !whole) return std::string(stem);
  add(stem.substr(at));
  if (too_long) return std::nullopt;
  return out;
}

}  // namespace

namespace {

// Deepest group nesting of a pattern (escapes and character classes
// skipped), stopping once `limit` is passed.
std::size_t nesting_depth(std::string_view pattern, std::size_t limit) {
  std::size_t depth = 0, deepest = 0;
  for (std::size_t i = 0; i < pattern.size() && deepest <= limit; ++i) {
    char c = pattern[i];
    if (c == '\\') {
      ++i;
    } else if (c == '[') {
      // A class: a ']' right after "[" or "[^" is a member, not the end.
      std::size_t j = i + 1;
      if (j < pattern.size() && pattern[j] == '^') ++j;
      if (j < pattern.size() && pattern[j] == ']') ++j;
      while (j < pattern.size() && pattern[j] != ']') j += pattern[j] == '\\' ? 2 : 1;
      i = j;
    } else if (c == '(') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ')' && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

// A pattern spelled twice: for RE2, which decides whether it is in the
// dialect, and for PCRE2, which matches it.
struct Spellings {
  std::string gate;
  std::string engine;
};

// RE2 knows named groups only as (?P<name>...); PCRE2 reads a few escapes
// otherwise than RE2: \v is a vertical tab in RE2 but any vertical space in
// PCRE2, and \12 is an octal escape in RE2 but a back-reference in PCRE2
// when the pattern has twelve groups. Escapes, \Q...\E and classes are
// skipped so that "(?<" inside them is left alone.
Spellings spell(std::string_view p) {
  Spellings out;
  out.gate.reserve(p.size() + 8);
  out.engine.reserve(p.size() + 8);
  auto both = [&](std::string_view t) {
    out.gate.append(t);
    out.engine.append(t);
  };
  bool in_class = false;
  std::size_t i = 0;
  while (i < p.size()) {
    char c = p[i];
    if (c == '\\' && i + 1 < p.size()) {
      char e = p[i + 1];
      if (e == 'Q') {
        std::size_t stop = p.find("\\E", i + 2);
        std::size_t next = stop == std::string_view::npos ? p.size() : stop + 2;
        both(p.substr(i, next - i));
        i = next;
      } else if (e == 'v') {
        out.gate.append("\\v");
        out.engine.append("\\x{0B}");
        i += 2;
      } else if (e >= '0' && e <= '7') {
        std::size_t j = i + 2;
        unsigned value = static_cast<unsigned>(e - '0');
        while (j < p.size() && j < i + 4 && p[j] >= '0' && p[j] <= '7') value = value * 8 + static_cast<unsigned>(p[j++] - '0');
        out.gate.append(p.substr(i, j - i));
        char hex[16];
        std::snprintf(hex, sizeof hex, "\\x{%X}", value);
        out.engine.append(hex);
        i = j;
      } else {
        both(p.substr(i, 2));
        i += 2;
      }
      continue;
    }
    if (in_class) {
      if (c == '[' && i + 1 < p.size() && p[i + 1] == ':') {
        std::size_t close = p.find(":]", i + 2);
        if (close != std::string_view::npos) {
          both(p.substr(i, close + 2 - i));
          i = close + 2;
          continue;
        }
      }
      if (c == ']') in_class = false;
      both(p.substr(i, 1));
      ++i;
    } else if (c == '[') {
      // A ']' right after "[" or "[^" is a member, not the end.
      std::size_t j = i + 1;
      if (j < p.size() && p[j] == '^') ++j;
      if (j < p.size() && p[j] == ']') ++j;
      both(p.substr(i, j - i));
      in_class = true;
      i = j;
    } else if (p.substr(i, 3) == "(?<" && (i + 3 >= p.size() || (p[i + 3] != '=' && p[i + 3] != '!'))) {
      out.gate.append("(?P<");
      out.engine.append("(?<");
      i += 3;
    } else {
      both(p.substr(i, 1));
      ++i;
    }
  }
  return out;
}

// RE2's verdict on the dialect, without console output.
bool in_dialect(const std::string& gate) {
  re2::RE2::Options options;
  options.set_log_errors(false);
  return re2::RE2(gate, options).ok();
}

std::unique_ptr<CompiledPattern::Engine> compile_engine(const std::string& text) {
  pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
  if (context == nullptr) return nullptr;
  pcre2_set_newline(context, PCRE2_NEWLINE_LF);
  pcre2_set_parens_nest_limit(context, kMaxPatternNesting + 1);
  // As in RE2: "$" is the end of the text (not before a final line feed),
  // and under (?m) "^" also matches after a final line feed. \C could split
  // a character.
  uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY | PCRE2_ALT_CIRCUMFLEX | PCRE2_NEVER_BACKSLASH_C;
  int error = 0;
  PCRE2_SIZE error_at = 0;
  pcre2_code* code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), options, &error, &error_at, context);
  pcre2_compile_context_free(context);
  if (code == nullptr) return nullptr;
  auto engine = std::make_unique<CompiledPattern::Engine>();
  engine->code = code;
  // Without JIT (an unsupported processor) the interpreter matches alike.
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  engine->limits = pcre2_match_context_create(nullptr);
  if (engine->limits == nullptr) return nullptr;
  pcre2_set_match_limit(engine->limits, kMatchLimit);
  pcre2_set_depth_limit(engine->limits, kMatchLimit);
  pcre2_set_heap_limit(engine->limits, 64 * 1024);  // KiB
  uint32_t groups = 0;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &groups);
  engine->groups = static_cast<int>(groups);
  return engine;
}

}  // namespace

std::unique_ptr<const CompiledPattern> compile_pattern(std::string_view pattern) {
  // Limits of our own before RE2's: beyond them RE2's internal walkers give
  // up on the pattern and write a diagnostic to stderr, and no file name
  // needs a pattern anywhere near them. Such a pattern is matched as text.
  if (pattern.size() > kMaxPatternBytes || nesting_depth(pattern, kMaxPatternNesting) > kMaxPatternNesting)
    return nullptr;
  Spellings spelled = spell(pattern);
  if (!in_dialect(spelled.gate)) return nullptr;
  auto engine = compile_engine(spelled.engine);
  if (engine == nullptr) return nullptr;
  return std::make_unique<const CompiledPattern>(std::move(engine));
}

std::optional<std::string> find_replace_bounded(std::string_view stem, std::string_view target,
                                                std::string_view replacement, std::string_view occurrence, bool regex,
                                                bool case_sensitive, const CompiledPattern* compiled,
                                                std::size_t max_bytes) {
  stem = non_null(stem);
  if (regex) {
    std::unique_ptr<const CompiledPattern> own;
    if (compiled == nullptr) {
      own = compile_pattern(target);
      compiled = own.get();
    }
    if (compiled != nullptr)
      return regex_replace(compiled->engine(), stem, replacement, nullptr, occurrence, max_bytes);
  }
  return plain_replace(stem, target, replacement, occurrence, case_sensitive, max_bytes);
}

struct ReplaceTemplate {
  std::vector<TemplatePiece> pieces;
};

std::shared_ptr<const ReplaceTemplate> parse_replacement(const CompiledPattern& compiled,
                                                         std::string_view replacement) {
  auto parsed = std::make_shared<ReplaceTemplate>();
  parsed->pieces = parse_template(compiled.engine(), replacement);
  return parsed;
}

std::optional<std::string> regex_replace_bounded(std::string_view stem, const CompiledPattern& compiled,
                                                 const ReplaceTemplate& parsed, std::string_view replacement,
                                                 std::string_view occurrence, std::size_t max_bytes) {
  return regex_replace(compiled.engine(), non_null(stem), replacement, &parsed.pieces, occurrence, max_bytes);
}

std::string find_replace_text(std::string_view stem, std::string_view target, std::string_view replacement,
                              std::string_view occurrence, bool regex, bool case_sensitive,
                              const CompiledPattern* compiled) {
  return *find_replace_bounded(stem, target, replacement, occurrence, regex, case_sensitive, compiled,
                               std::numeric_limits<std::size_t>::max());
}

}  // namespace tsl::rules
