// Fuzzes preview_rename_batch through the dispatcher.
//
// Half of the inputs are raw JSON text for the `input` argument; the other
// half build a well-formed PreviewInput from the bytes: a few paths, a chain
// of rules with parameters of every kind (right and wrong), regex patterns
// included, and a collision strategy. Acceptable outcomes: a reply that is a
// JSON array with one four-key row per path, or one of the command's own
// error texts. A crash, a hang (libFuzzer's -timeout), an exception or an
// invalid reply is a finding.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "commands/preview/commands.h"
#include "lib/dispatcher.h"

namespace {

const char* const kIds[] = {"new_name",  "prefix",     "suffix",       "trim_text",        "numbering",
                            "insert_at", "lowercase",  "uppercase",    "swap_case",        "title_case",
                            "remove_text", "replace_text", "extension_changer", "unknown"};
// Keys are drawn without regard to the rule's id, so a rule can carry parameters that belong to a
// different one, next to the ones it needs or in place of them.
const char* const kKeys[] = {"base_name",     "prefix_string",    "suffix_string", "length",         "position",
                             "separator",     "start_value",      "step_value",    "padding_zeros",  "insert_string",
                             "index_position", "direction",       "target",        "occurrence_index", "target_string",
                             "occurrence",    "ignore_case",      "case_sensitive", "use_regex",     "replacement_string",
                             "new_extension", "action"};
// Option texts and pattern pieces share one pool, since value() may put either under either kind
// of key: "$1" can land in a pattern, and "[" in a position field.
const char* const kWords[] = {"Start of the Name", "Beginning", "End", "From End", "Both", "Extension", "Name",
                              "First", "Last", "All", "Append", "Remove", "Replace", "Hyphen (-)", "Underscore (_)",
                              "Space ( )", "(\\d+)", "$1", "${name}", "$$", "(?P<name>.)", "\\C", "a{1000}",
                              "((a*)*)*", "(?i)", "[", "."};

// Draws 8 and 9 both reach the default, so free text comes up twice as often as the other kinds.
// Once the bytes run out, the provider returns the low end of a range, here 0, and the value is
// null.
tsl::Json value(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 9)) {
    case 0: return nullptr;
    case 1: return in.ConsumeBool();
    case 2: return in.ConsumeIntegral<std::uint64_t>();
    case 3: return in.ConsumeIntegral<std::int64_t>();
    case 4: return in.ConsumeIntegralInRange<std::uint64_t>(0, 12);
    // A draw over 64 bits rarely gives a small number, so this range supplies lengths, positions
    // and counts that fit inside short names.
    case 5: return in.ConsumeFloatingPoint<double>();
    case 6: return in.PickValueInArray(kWords);
    case 7: return tsl::Json::array({in.ConsumeRandomLengthString(8)});
    default: return in.ConsumeRandomLengthString(48);
  }
}

tsl::Json rule(FuzzedDataProvider& in) {
  // value() never makes an object, so about one rule in sixteen is an element of the wrong kind in
  // the chain.
  if (in.ConsumeIntegralInRange<int>(0, 15) == 0) return value(in);
  tsl::Json r = tsl::Json::object();
  if (in.ConsumeIntegralInRange<int>(0, 15) != 0) r["id"] = in.PickValueInArray(kIds);
  if (in.ConsumeIntegralInRange<int>(0, 15) == 0) {
    r["parameters"] = value(in);
    return r;
  }
  tsl::Json params = tsl::Json::object();
  int n = in.ConsumeIntegralInRange<int>(0, 5);
  // The right side of an assignment is evaluated first, so the value takes its bytes before the
  // key does. A key drawn twice keeps its last value, so five draws may leave fewer than five
  // parameters.
  for (int i = 0; i < n; ++i) params[in.PickValueInArray(kKeys)] = value(in);
  r["parameters"] = std::move(params);
  return r;
}

tsl::Json built_input(FuzzedDataProvider& in) {
  tsl::Json paths = tsl::Json::array();
  int n = in.ConsumeIntegralInRange<int>(0, 6);
  for (int i = 0; i < n; ++i) {
    // The random tail may be empty, hold slashes or NUL bytes, or not be valid UTF-8, and two
    // paths may be equal.
    std::string p = in.ConsumeBool() ? std::string("/tmp/") : std::string();
    p += in.ConsumeRandomLengthString(24);
    paths.push_back(p);
  }
  tsl::Json chain = tsl::Json::array();
  int m = in.ConsumeIntegralInRange<int>(0, 6);
  for (int i = 0; i < m; ++i) chain.push_back(rule(in));
  tsl::Json input = tsl::Json::object();
  input["paths"] = std::move(paths);
  input["ruleChain"] = std::move(chain);
  if (in.ConsumeBool()) input["indexOffset"] = in.ConsumeIntegral<std::uint64_t>();
  if (in.ConsumeBool()) input["collisionStrategy"] = in.ConsumeBool() ? "append_number" : "skip";
  return input;
}

// The first three texts must match whole. The last is matched by its start, because what follows
// the colon depends on which argument failed.
bool allowed_error(const std::string& text) {
  return text == "Base name contains illegal characters" || text == "Prefix contains illegal characters" ||
         text == "Suffix contains illegal characters" ||
         text.rfind("invalid args `input` for command `preview_rename_batch`: ", 0) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  tsl::Json input;
  if (data[0] & 1) {
    input = tsl::parse_json_or_discarded(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    if (input.is_discarded()) return 0;
  } else {
    FuzzedDataProvider provider(data + 1, size - 1);
    input = built_input(provider);
  }
  std::size_t expected_rows = input.is_object() && input.contains("paths") && input["paths"].is_array()
                                  ? input["paths"].size()
                                  : 0;

  // Built apart from the core: the table holds the preview's family only.
  static tsl::App app(nullptr, tsl::CommandTable{tsl::preview_commands()});
  int settled = 0;
  tsl::Outcome outcome;
  tsl::Responder responder([&](tsl::Outcome o) {
    ++settled;
    outcome = std::move(o);
  });
  tsl::Json args = tsl::Json::object();
  args["input"] = input;
  if (!tsl::dispatch_command(app, tsl::CommandCall{"preview_rename_batch", std::move(args), responder})) std::abort();
  if (settled != 1) std::abort();
  if (!outcome.ok) {
    if (!allowed_error(outcome.payload)) std::abort();
    return 0;
  }
  tsl::Json reply = tsl::parse_json_or_discarded(outcome.payload);
  if (reply.is_discarded() || !reply.is_array()) std::abort();
  if (input.is_object() && reply.size() != expected_rows) std::abort();
  for (const auto& row : reply) {
    if (!row.is_object() || row.size() != 4 || !row["preview_name"].is_string() ||
        !row["preview_extension"].is_string() || !(row["warning"].is_null() || row["warning"].is_string()))
      std::abort();
  }
  return 0;
}
