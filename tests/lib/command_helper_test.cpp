// The record writer and the typed command helper: records written from their
// reading description, plain functions answering calls through a table, and
// the shapes the rows describe of their arguments and replies.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "lib/command.h"
#include "lib/record.h"

namespace {

// Serves both as a reply of its own (`make_part`) and nested inside `Whole`, so writing, reading
// and describing are checked at both levels.
struct Part {
  std::int64_t n = 0;
  std::optional<std::string> label;
};

// Has a member for every presence and direction that the record description offers. A new kind of
// field needs a member here, an entry in the description below and a place in the expected texts.
struct Whole {
  std::string name;
  bool on = false;
  std::uint32_t count = 0;
  double ratio = 0;
  std::optional<std::string> maybe;
  std::optional<std::vector<Part>> extra;
  std::vector<Part> parts;
  tsl::Json any;
  std::string secret;    // read only
  std::string computed;  // write only
};

}  // namespace

// A specialization must be declared in a namespace that encloses `tsl::de`, so the unnamed
// namespace is closed above and a new one is opened after the descriptions.
template <>
struct tsl::de::Record<Part> {
  static constexpr std::string_view name = "Part";
  // The order of this tuple is the order in which keys are written. An empty `label` is written as
  // null, not left out.
  static inline const auto fields = std::make_tuple(required("n", &Part::n), optional("label", &Part::label));
};

template <>
struct tsl::de::Record<Whole> {
  // This name is visible outside: it appears in length errors as `struct Whole` and is the key
  // under which the shape of the record is listed.
  static constexpr std::string_view name = "Whole";
  // `maybe` and `extra` are both optional members but differ when empty: the first is written as
  // null, the second loses its key. The one-way wrappers go around a presence, so `secret` is
  // still required when read, and `computed` is written but never read.
  static inline const auto fields = std::make_tuple(
      required("name", &Whole::name), with_default("on", &Whole::on, true), required("count", &Whole::count),
      required("ratio", &Whole::ratio), optional("maybe", &Whole::maybe), omitted_when_none("extra", &Whole::extra),
      required("parts", &Whole::parts), required("any", &Whole::any), read_only(required("secret", &Whole::secret)),
      write_only(required("computed", &Whole::computed)));
};

namespace tsl {
namespace {

// Both one-way fields are filled so that the tests can tell a skipped field from an empty one.
// `maybe` and `extra` stay unset for the tests to fill.
Whole sample() {
  Whole w;
  w.name = "é";
  w.on = true;
  w.count = 7;
  w.ratio = 0.5;
  w.parts = {{1, "a"}, {-2, std::nullopt}};
  // `z` stands before `a` so that a writer that sorted keys would be caught.
  w.any = Json::parse(R"({"z":1,"a":[true]})");
  w.secret = "s";
  w.computed = "c";
  return w;
}

TEST(RecordWriter, WritesEveryFieldKindInDeclaredOrder) {
  Whole w = sample();
  // `secret` holds "s" but must not show up, `extra` has no key at all, and `maybe` is null.
  EXPECT_EQ(de::write(w).dump(),
            R"({"name":"é","on":true,"count":7,"ratio":0.5,"maybe":null,)"
            R"("parts":[{"n":1,"label":"a"},{"n":-2,"label":null}],"any":{"z":1,"a":[true]},"computed":"c"})");
  w.maybe = "m";
  // An empty list is a value, not none, so the key now appears with `[]`.
  w.extra = std::vector<Part>{};
  EXPECT_EQ(de::write(w).dump(),
            R"({"name":"é","on":true,"count":7,"ratio":0.5,"maybe":"m","extra":[],)"
            R"("parts":[{"n":1,"label":"a"},{"n":-2,"label":null}],"any":{"z":1,"a":[true]},"computed":"c"})");
}

TEST(RecordWriter, WhatIsWrittenReadsBackExceptTheOneWayFields) {
  Whole w = sample();
  w.extra = std::vector<Part>{{3, "x"}};
  Json written = de::write(w);
  // The writer left this key out, yet reading requires it. Without this line the read below would
  // fail.
  written["secret"] = "from the page";
  auto back = de::read<Whole>(written);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back->name, w.name);
  EXPECT_EQ(back->count, w.count);
  EXPECT_EQ(back->parts.size(), 2u);
  EXPECT_EQ(back->extra->at(0).label, "x");
  EXPECT_EQ(back->any, w.any);
  EXPECT_EQ(back->secret, "from the page");
  // The written text does hold "c" under this key, so an empty string shows that the reader passed
  // over it.
  EXPECT_EQ(back->computed, "") << "a write-only key is not read";
}

// Of the ten declared fields, `computed` is write only, which leaves nine positions. Eight
// elements stop short of `secret`, and ten are one too many.
TEST(RecordWriter, ArrayFormCountsOnlyTheReadableFields) {
  auto r = de::read<Whole>(Json::parse(R"(["n", true, 1, 0.5, null, null, [], {}])"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "invalid length 8, expected struct Whole with 9 elements");
  r = de::read<Whole>(Json::parse(R"(["n", true, 1, 0.5, null, null, [], {}, "s", "c"])"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "invalid length 10, expected fewer elements in array");
}

struct HandMade {
  int v = 0;
};
// Declared in the namespace of its type, where argument-dependent lookup finds it. `HandMade` has
// no record description, so this is its only written form: 1 gives `[1,1]`.
Json to_json(const HandMade& h) { return Json::array({h.v, h.v}); }

TEST(RecordWriter, TypesWithTheirOwnToJsonAreWrittenByIt) {
  EXPECT_EQ(de::write(std::vector<HandMade>{{1}, {2}}).dump(), "[[1,1],[2,2]]");
  EXPECT_EQ(de::write(std::optional<HandMade>{}).dump(), "null");
}

// ---- typed commands ----

struct Counter {
  std::atomic<int> value{0};
};

// Keeps only the names, in the order they were emitted. Each view is copied into a string, so the
// list does not depend on the emitter's text staying alive.
struct Events : EventSink {
  std::vector<std::string> names;
  void emit(std::string_view event, const Json&) override { names.emplace_back(event); }
};

Result<Part> make_part(std::int64_t n, const std::optional<std::string>& label) { return Part{n, label}; }
// The parameter names differ from the row's keys (`first`, `rest`, `upper`): keys are matched to
// parameters by position. "a" with `["b","c"]` and `upper` set gives "A,B,C".
std::string join(const std::string& a, std::vector<std::string> b, bool upper) {
  std::string out = a;
  for (const auto& s : b) out += "," + s;
  // `std::toupper` is undefined for negative values other than EOF, and a plain char may be
  // negative, hence the cast to unsigned char first.
  if (upper)
    for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}
// The counter comes from the registry and only `by` from the call. A negative step is refused
// before the counter is touched. Success is answered with null, and a failure with the bare error
// text.
Status bump(Counter& counter, std::int64_t by) {
  if (by < 0) return Err("cannot go back");
  counter.value += static_cast<int>(by);
  return ok_status();
}
// Takes the same shared value as `bump`, but as a shared pointer. Either form is looked up in the
// registry and needs no key in the row.
int read_counter(std::shared_ptr<Counter> counter) { return counter->value; }
void announce(App& app, const std::string& event) { app.emit(event, Json(nullptr)); }
// The uneven spacing is deliberate input for the test: the reply must come out as `[1, 2,3]`,
// which shows that the text is passed on without being parsed and written again.
JsonText big_reply() { return {R"([1, 2,3])"}; }
Json any_back(const Json& value) { return value; }
Unit nothing() { return {}; }
std::string own_name(Invocation& inv) { return std::string(inv.command()); }

// The keys name only the parameters read from the call, in parameter order. Shared values, `App&`
// and `Invocation&` are supplied by the helper and get none. `bump` has two rows that differ in
// what is looked up first.
const CommandSpec kTestCommands[] = {
    command<&make_part>("make_part", RunKind::kSync, {"n", "label"}),
    command<&join>("join_texts", RunKind::kAsync, {"first", "rest", "upper"}),
    command<&bump>("bump_counter", RunKind::kAsync, {"by"}),
    command<&bump, Lookup::kSharedFirst>("bump_counter_if_set_up", RunKind::kAsync, {"by"}),
    command<&read_counter>("read_counter", RunKind::kSync),
    command<&announce>("announce", RunKind::kSync, {"event"}),
    command<&big_reply>("big_reply", RunKind::kSync),
    command<&any_back>("any_back", RunKind::kSync, {"value"}),
    command<&nothing>("nothing_at_all", RunKind::kAsync),
    command<&own_name>("own_name", RunKind::kAsync),
};

class TypedCommand : public testing::Test {
 protected:
  // Must stay declared before `app_`, because members are initialised in declaration order and the
  // application is built from this pointer.
  std::shared_ptr<Events> events_ = std::make_shared<Events>();
  App app_{events_, CommandTable{kTestCommands}};
  // Waits for the outcome, so synchronous and asynchronous rows are tested in the same way. The
  // fixture is new for each test, so the registry starts without a `Counter`.
  Outcome call(const std::string& name, const char* args) { return call_and_wait(app_, name, Json::parse(args)); }
};

TEST_F(TypedCommand, ReadsArgumentsByKeyAndWritesTheReply) {
  // `payload` is JSON text when `ok` is true and a plain message otherwise, which is why the error
  // rows carry no outer quotes.
  struct Row {
    const char* name;
    const char* args;
    bool ok;
    const char* payload;
  };
  // A key that no parameter takes is ignored, as with `other`. An explicit null counts as given
  // for `any_back`, and a command without arguments accepts even `[]`.
  const Row rows[] = {
      {"make_part", R"({"n":4,"label":"x"})", true, R"({"n":4,"label":"x"})"},
      {"make_part", R"({"n":4})", true, R"({"n":4,"label":null})"},
      {"make_part", R"({"n":4,"label":null,"other":1})", true, R"({"n":4,"label":null})"},
      {"join_texts", R"({"first":"a","rest":["b","c"],"upper":true})", true, R"("A,B,C")"},
      {"any_back", R"({"value":{"k":[1,null]}})", true, R"({"k":[1,null]})"},
      {"any_back", R"({"value":null})", true, "null"},
      {"big_reply", "{}", true, "[1, 2,3]"},
      {"nothing_at_all", "[]", true, "null"},
      {"own_name", "{}", true, R"("own_name")"},
      // The first argument that cannot be read is the error, in parameter order.
      {"make_part", R"({"label":5})", false,
       "invalid args `n` for command `make_part`: command make_part missing required key n"},
      {"make_part", R"({"n":1.5,"label":5})", false,
       "invalid args `n` for command `make_part`: invalid type: floating point `1.5`, expected i64"},
      {"make_part", R"({"n":1,"label":5})", false,
       "invalid args `label` for command `make_part`: invalid type: integer `5`, expected a string"},
      {"join_texts", R"({"first":"a","rest":"b"})", false,
       "invalid args `rest` for command `join_texts`: invalid type: string \"b\", expected a sequence"},
      {"join_texts", R"({"upper":1})", false,
       "invalid args `first` for command `join_texts`: command join_texts missing required key first"},
  };
  for (const Row& row : rows) {
    Outcome o = call(row.name, row.args);
    EXPECT_EQ(o.ok, row.ok) << row.name << " " << row.args << ": " << o.payload;
    EXPECT_EQ(o.payload, row.payload) << row.name << " " << row.args;
  }
}

TEST_F(TypedCommand, SharedValuesComeFromTheRegistryAfterTheArguments) {
  // The counter is not registered yet, and still the argument error is the one reported. Only with
  // a readable `by` does the missing state show.
  Outcome o = call("bump_counter", R"({"by":"x"})");
  EXPECT_EQ(o.payload, "invalid args `by` for command `bump_counter`: invalid type: string \"x\", expected i64");
  EXPECT_EQ(call("bump_counter", R"({"by":2})").payload, kStateNotManagedText);
  EXPECT_EQ(call("read_counter", "{}").payload, kStateNotManagedText);

  app_.registry().manage(std::make_shared<Counter>());
  EXPECT_EQ(call("bump_counter", R"({"by":2})").payload, "null");
  EXPECT_EQ(call("bump_counter", R"({"by":3})").payload, "null");
  // The refusal must leave the total alone: 2 and 3 were added before, and the read below still
  // finds 5.
  o = call("bump_counter", R"({"by":-1})");
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.payload, "cannot go back");
  EXPECT_EQ(call("read_counter", "{}").payload, "5");
}

TEST_F(TypedCommand, ARowMayLookUpTheSharedValuesFirst) {
  // Not set up: that answer comes before any argument error.
  EXPECT_EQ(call("bump_counter_if_set_up", R"({"by":"x"})").payload, kStateNotManagedText);
  EXPECT_EQ(call("bump_counter_if_set_up", "{}").payload, kStateNotManagedText);
  // Once the value is registered, the same bad argument gives the usual argument error, so the row
  // changes only the order of the checks.
  app_.registry().manage(std::make_shared<Counter>());
  EXPECT_EQ(call("bump_counter_if_set_up", R"({"by":"x"})").payload,
            "invalid args `by` for command `bump_counter_if_set_up`: invalid type: string \"x\", expected i64");
  EXPECT_EQ(call("bump_counter_if_set_up", R"({"by":4})").payload, "null");
  EXPECT_EQ(call("read_counter", "{}").payload, "4");
}

TEST_F(TypedCommand, TheApplicationReachesTheEvents) {
  EXPECT_EQ(call("announce", R"({"event":"thing-happened"})").payload, "null");
  // The sink checked here is the same object the application holds, shared through the pointer
  // given to it.
  EXPECT_EQ(events_->names, std::vector<std::string>{"thing-happened"});
}

TEST_F(TypedCommand, RowsDescribeTheArgumentsAndTheReplyOnly) {
  const Json shapes = describe_commands(kTestCommands);
  // Gives a null value for an unknown name, so a misspelt command fails the comparison instead of
  // matching something by chance.
  auto shape_of_command = [&](std::string_view name) {
    for (const Json& c : shapes["commands"])
      if (c["name"] == name) return c;
    return Json();
  };
  // Arguments by the row's keys; shared values, App& and Invocation& are no arguments.
  EXPECT_EQ(shape_of_command("make_part"), Json::parse(R"({"name":"make_part","runs":"sync",
      "args":[{"key":"n","required":true,"type":"integer"},
              {"key":"label","required":false,"type":{"nullable":"string"}}],
      "reply":{"record":"Part"}})"));
  EXPECT_EQ(shape_of_command("join_texts")["args"][1],
            Json::parse(R"({"key":"rest","required":true,"type":{"array":"string"}})"));
  // `bump` has two parameters, but the counter comes from the registry and so is not described.
  EXPECT_EQ(shape_of_command("bump_counter")["args"],
            Json::parse(R"([{"key":"by","required":true,"type":"integer"}])"));
  EXPECT_EQ(shape_of_command("bump_counter")["reply"], "null");
  EXPECT_EQ(shape_of_command("read_counter")["args"], Json::array());
  EXPECT_EQ(shape_of_command("announce")["args"], Json::parse(R"([{"key":"event","required":true,"type":"string"}])"));
  EXPECT_EQ(shape_of_command("big_reply")["reply"], "json");
  EXPECT_EQ(shape_of_command("any_back")["reply"], "json");
  EXPECT_EQ(shape_of_command("nothing_at_all")["reply"], "null");
  EXPECT_EQ(shape_of_command("own_name")["args"], Json::array());
  // Only records reached from an argument or a reply are listed. No row uses `Whole`, so `Part`
  // stands alone.
  EXPECT_EQ(shapes["records"], Json::parse(R"({"Part":{"fields":[
      {"key":"n","presence":"required","direction":"both","type":"integer"},
      {"key":"label","presence":"optional","direction":"both","type":{"nullable":"string"}}]}})"));
}

// `type_shape` returns a reference by name for a record and puts its fields into `records`, so one
// call on `Whole` must bring in the nested `Part` as well.
TEST(CommandShape, RecordsDescribeEveryPresenceDirectionAndNestedRecordOnce) {
  Json records = Json::object();
  EXPECT_EQ(type_shape<std::vector<Whole>>(records), Json::parse(R"({"array":{"record":"Whole"}})"));
  // A type without a record description is described just as `json` and adds no entry, which the
  // size check below relies on.
  EXPECT_EQ(type_shape<std::optional<HandMade>>(records), Json::parse(R"({"nullable":"json"})"));
  // `type` is itself JSON text, so a simple type needs its own quotes inside the raw string.
  auto field = [](const char* key, const char* presence, const char* direction, const char* type) {
    return Json{{"key", key}, {"presence", presence}, {"direction", direction}, {"type", Json::parse(type)}};
  };
  const Json whole = Json::array({
      field("name", "required", "both", R"("string")"),
      field("on", "default", "both", R"("boolean")"),
      field("count", "required", "both", R"("integer")"),
      field("ratio", "required", "both", R"("number")"),
      field("maybe", "optional", "both", R"({"nullable":"string"})"),
      field("extra", "omitted", "both", R"({"nullable":{"array":{"record":"Part"}}})"),
      field("parts", "required", "both", R"({"array":{"record":"Part"}})"),
      field("any", "required", "both", R"("json")"),
      field("secret", "required", "read", R"("string")"),
      field("computed", "required", "write", R"("string")"),
  });
  EXPECT_EQ(records["Whole"]["fields"], whole);
  EXPECT_EQ(records.size(), 2u);  // Whole, and Part once though named twice
  EXPECT_TRUE(records.contains("Part"));
}

// A repeated name is refused when the table is built, before any lookup could pick one of the two
// rows.
TEST(CommandTable, RefusesARepeatedName) {
  const CommandSpec twice[] = {kTestCommands[0], kTestCommands[0]};
  EXPECT_THROW(CommandTable{twice}, std::logic_error);
  CommandTable empty;
  // An unknown name gives a null pointer rather than an exception, so callers have to check before
  // using the row.
  EXPECT_EQ(empty.find("make_part"), nullptr);
  CommandTable table{kTestCommands};
  // This has to be an ASSERT, since the next line dereferences the result.
  ASSERT_NE(table.find("make_part"), nullptr);
  EXPECT_EQ(table.find("make_part")->arg_keys, (std::vector<std::string_view>{"n", "label"}));
}

}  // namespace
}  // namespace tsl
