// The rule chain engine: one rule of a chain applied to one item's name.
//
//   std::optional<std::string> warning;
//   auto r = apply_rule("photo", "jpg", false, 0,
//                       Json::parse(R"({"id":"numbering","parameters":{}})"), nullptr, warning);
//   // r->stem == "photo-1", r->extension == "jpg"
//
// A rule is a JSON value {id, parameters}, read when it is applied and never
// validated as a whole: an unknown or missing id changes nothing, and a
// parameter of the wrong kind (or null) reads as absent and takes its
// default. The parameter kinds:
//   text     a JSON string
//   flag     JSON true or false
//   count    a JSON integer without a sign, 0 .. 2^64-1
//   integer  a JSON integer within the signed 64-bit range
// Lengths and positions count characters (code points). The only errors are
// the three illegal-character texts of new_name, prefix and suffix.
//
// The preview applies one rule to many items, so a rule can also be read
// once (prepare_rule) and applied to each item (apply_prepared_rule); both
// roads give the same result as apply_rule. Pure apart from the item's
// warning slot; thread-safe.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lib/json.h"
#include "lib/result.h"
#include "rules/find_replace.h"

namespace tsl::rules {

inline constexpr std::string_view kTrimWarning =
    "Trim length is greater than the current name length; the name is left unchanged.";
inline constexpr std::string_view kExtensionWarning =
    "Modifying extensions may render files unreadable. Proceed with caution.";

struct RuleOutput {
  std::string stem;
  std::string extension;
};

// A rule read once: its id and its parameters in their kinds, with defaults
// applied. Build it with prepare_rule.
struct PreparedRule {
  enum class Kind {
    kNone,  // unknown id: changes nothing
    kNewName,
    kPrefix,
    kSuffix,
    kTrimText,
    kNumbering,
    kInsertAt,
    kLowercase,
    kUppercase,
    kSwapCase,
    kTitleCase,
    kRemoveText,
    kReplaceText,
    kExtensionChanger,
  };
  Kind kind = Kind::kNone;
  std::string text;         // base_name / prefix_string / suffix_string / insert_string /
                            // target_string / new_extension (dots removed) / swap separator
  std::string replacement;  // replacement_string
  std::string option;       // position / direction / target / occurrence / action
  bool option_given = false;
  std::string separator;  // numbering's separator, already turned into its text
  std::uint64_t count = 0;  // trim length / padding width / index_position / occurrence_index
  std::int64_t start = 1;
  std::int64_t step = 1;
  bool regex = false;
  bool case_sensitive = true;
  // For remove_text / replace_text in regex mode: the target compiled (from
  // the cache, or compiled here when the cache lacks it) and the
  // replacement parsed, once per rule; a target outside the dialect is
  // remembered as such and searched as plain text.
  const CompiledPattern* compiled = nullptr;
  std::shared_ptr<const CompiledPattern> own_compiled;
  std::shared_ptr<const ReplaceTemplate> parsed_replacement;
  bool illegal = false;                       // text holds an illegal character (new_name, prefix, suffix)
};

// Reads a rule once. `cache` may be null.
PreparedRule prepare_rule(const Json& rule, const RegexCache* cache);

// What one call may build: one new name (a name given longer may keep its
// length), and the new names of all its items together.
inline constexpr std::size_t kMaxNameBytes = std::size_t{1} << 20;
inline constexpr std::size_t kMaxNamesBytes = std::size_t{512} << 20;
inline constexpr const char* kNamesTooLargeText =
    "the rules make the new names too large (over 1 MiB for one name, or 512 MiB for all)";

// Applies a prepared rule to one item. A new stem and extension longer than
// `max_bytes` together give kNamesTooLargeText (a find and replace stops
// before it builds more).
Result<RuleOutput> apply_prepared_rule(std::string_view stem, std::string_view extension, bool is_dir,
                                       std::uint64_t index, const PreparedRule& rule,
                                       std::optional<std::string>& warning,
                                       std::size_t max_bytes = std::numeric_limits<std::size_t>::max());

// One rule applied to one item: prepare_rule then apply_prepared_rule. An
// error leaves `warning` as it was.
Result<RuleOutput> apply_rule(std::string_view stem, std::string_view extension, bool is_dir, std::uint64_t index,
                              const Json& rule, const RegexCache* cache, std::optional<std::string>& warning);

// True when `text` holds none of the characters a file name may not hold:
// " * / : < > ? \ |, the control characters U+0000-U+001F and U+007F (an
// empty text passes). Every byte of a multi-byte UTF-8 sequence is 0x80 or
// above, so only these characters match. The page replaces the same set in
// the names it builds (ui/shared/names.ts); tests/golden/names.json holds
// the cases both run.
bool check_illegal_chars(std::string_view text);

// Records `text` in a warning slot: an empty slot takes it; a slot already
// containing it (as a substring) is left alone; otherwise "; " and the text
// are appended.
void push_rule_warning(std::optional<std::string>& warning, std::string_view text);

// Each character replaced one for one: an uppercase character by the first
// character of its full lower-case mapping, any other by the first character
// of its full upper-case mapping.
std::string swap_case_chars(std::string_view text);

// The title_case rule's walk: after whitespace (and at the start) a
// character takes its full upper-case mapping, elsewhere its full lower-case
// mapping.
std::string title_case_text(std::string_view text);

}  // namespace tsl::rules
