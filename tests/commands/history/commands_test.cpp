// append_history_log and get_history_logs through the dispatcher, on a real
// tsl.db in a temporary folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <thread>

#include <unistd.h>

#include "app/app_commands.h"
#include "commands/history/history_log.h"
#include "db/database.h"
#include "support/golden.h"
#include "lib/dispatcher.h"
#include "lib/ids.h"

namespace tsl {
namespace {

namespace fs = std::filesystem;
using tsl::testing::expect_golden;

class HistoryCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side apart, and the counter separates
    // the tests within one process. A folder left behind under the same name is removed first, so
    // that the table starts empty.
    dir_ = fs::temp_directory_path() /
           ("tsl-history-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    fs::remove_all(dir_);
    auto pool = db::open_database(dir_);
    ASSERT_TRUE(pool.ok()) << pool.error();
    pool_ = *pool;
    // Without this step the commands answer that the back end has not been set up, as the last
    // test shows.
    app_.registry().manage(pool_);
  }
  // Also runs when `SetUp` stopped early, in which case there is no pool to close. The pool is
  // closed explicitly before the folder is deleted, because `app_` was given it too and outlives
  // this method.
  void TearDown() override {
    if (pool_) pool_->close();
    pool_.reset();
    fs::remove_all(dir_);
  }

  // Makes one call as the page would and waits until it is settled.
  Outcome call(const std::string& name, Json args = Json::object()) {
    struct Wait {
      std::mutex m;
      std::condition_variable cv;
      std::optional<Outcome> outcome;
    };
    // Shared with the responder, so a reply that comes after the wait has timed out still finds
    // its mutex and outcome alive.
    auto wait = std::make_shared<Wait>();
    Responder responder([wait](Outcome o) {
      std::lock_guard lock(wait->m);
      wait->outcome = std::move(o);
      wait->cv.notify_all();
    });
    EXPECT_TRUE(dispatch_command(app_, CommandCall{name, std::move(args), responder})) << name;
    // The lock is taken only after dispatching, so a command that replies on this very thread can
    // take it in the responder. An outcome set before the wait begins is not missed, because the
    // predicate is checked first.
    std::unique_lock lock(wait->m);
    EXPECT_TRUE(wait->cv.wait_for(lock, std::chrono::seconds(30), [&] { return wait->outcome.has_value(); }))
        << name << " was not settled";
    // A call that timed out becomes a failed outcome, so callers can go on without checking for a
    // missing one.
    return wait->outcome.value_or(Outcome{false, "not settled"});
  }

  // A failed call records the error text and gives null, since an error payload need not be JSON.
  Json ok_reply(const std::string& name, Json args = Json::object()) {
    Outcome o = call(name, std::move(args));
    EXPECT_TRUE(o.ok) << name << ": " << o.payload;
    return o.ok ? Json::parse(o.payload) : Json();
  }

  // Returns the new batch id, or an empty string when the reply is not a string.
  std::string append(const Json& input) {
    Json reply = ok_reply("append_history_log", Json{{"input", input}});
    return reply.is_string() ? reply.get<std::string>() : "";
  }

  // -1 marks a failed query, so it cannot be mistaken for an empty table.
  std::int64_t row_count() {
    auto row = pool_->fetch_optional("SELECT COUNT(*) FROM history_logs");
    return row.ok() && *row ? (*row)->integer(0) : -1;
  }

  std::string stored_items(const std::string& batch_id) {
    auto row = pool_->fetch_optional("SELECT items FROM history_logs WHERE batch_id = ?", {batch_id});
    return row.ok() && *row ? (*row)->text(0) : "<none>";
  }

  // Writes straight to the table, which lets tests store timestamps and texts that do not come
  // from the append command.
  void insert_row(const std::string& id, const std::string& timestamp, const std::string& type,
                  const std::string& items) {
    auto r = pool_->execute("INSERT INTO history_logs (batch_id, timestamp, operation_type, items) VALUES (?, ?, ?, ?)",
                            {id, timestamp, type, items});
    ASSERT_TRUE(r.ok()) << r.error();
  }

  // Static because a new fixture object is made for each test; a plain member would start at 0
  // every time.
  static inline int counter_ = 0;
  fs::path dir_;
  std::shared_ptr<db::DbPool> pool_;
  App app_{nullptr, app_commands()};
};

// Serves as input and as the exact text expected in the database, so its key order and lack of
// spaces matter: reformatting it breaks the comparison of stored text.
const char* kSummaryThree =
    R"J({"totalCount":3,"successCount":1,"skippedCount":1,"failedCount":1,"failedItems":[{"original_path":"/m/c.mp3","target_path":"/m/C.mp3","status":"failed: Permission denied (os error 13)"}],"skippedItems":[{"original_path":"/m/b.mp3","target_path":"/m/b.mp3","status":"skipped"}],"successSamples":[{"original_path":"/m/a.mp3","target_path":"/m/A.mp3","status":"success"}]})J";

TEST_F(HistoryCommands, EmptyTableGivesAnEmptyArray) { EXPECT_EQ(ok_reply("get_history_logs"), Json::array()); }

TEST_F(HistoryCommands, AppendedSummaryIsStoredCompactAndReadBackUnchanged) {
  // Sent with spaces and keys out of order: stored in declared order, compact.
  Json summary = Json::parse(kSummaryThree);
  Json shuffled = Json::object();
  for (const char* key : {"successSamples", "failedCount", "totalCount", "skippedItems", "successCount",
                          "failedItems", "skippedCount"})
    shuffled[key] = summary[key];
  // The two clock readings enclose the call, so the row's timestamp can be bounded without knowing
  // it exactly.
  const auto before = std::chrono::system_clock::now();
  std::string id = append({{"operationType", "music_rename"}, {"summary", shuffled}});
  const auto after = std::chrono::system_clock::now();

  // The pattern asks for a lower-case version 4 UUID: the third group starts with 4, the fourth
  // with 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(id, std::regex("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")))
      << id;
  EXPECT_EQ(stored_items(id), kSummaryThree);

  Json logs = ok_reply("get_history_logs");
  ASSERT_EQ(logs.size(), 1u);
  const Json& log = logs[0];
  EXPECT_EQ(log["batchId"], id);
  EXPECT_EQ(log["operationType"], "music_rename");
  EXPECT_EQ(log["summary"], summary);
  // The key must be absent altogether; a null value would fail this check too.
  EXPECT_FALSE(log.contains("legacyItems"));
  const std::string ts = log["timestamp"].get<std::string>();
  EXPECT_TRUE(std::regex_match(ts, std::regex(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$)"))) << ts;
  // The timestamps are UTC text of fixed width, so comparing them as strings compares the times.
  // Equality is allowed because a call can start and end within one millisecond.
  EXPECT_GE(ts, utc_timestamp_millis(before));
  EXPECT_LE(ts, utc_timestamp_millis(after));
}

TEST_F(HistoryCommands, ItemsAreSummarizedWhenNoSummaryIsGiven) {
  Json items = Json::array();
  // Items 0 to 9 succeed and items 10 and 11 fail, which gives the counts 12, 10 and 2 checked
  // below.
  for (int i = 0; i < 12; ++i)
    items.push_back({{"original_path", "/p/" + std::to_string(i)},
                     {"target_path", "/q/" + std::to_string(i)},
                     {"status", i < 10 ? "success" : "failed: x"}});
  std::string id = append({{"operationType", "rename"}, {"items", items}});
  Json logs = ok_reply("get_history_logs");
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0]["batchId"], id);
  const Json& s = logs[0]["summary"];
  EXPECT_EQ(s["totalCount"], 12);
  EXPECT_EQ(s["successCount"], 10);
  EXPECT_EQ(s["failedCount"], 2);
  // The samples stop at eight while `successCount` still says ten; the count must not be taken
  // from the list.
  EXPECT_EQ(s["successSamples"].size(), 8u);
  // The failed items are 10 and 11 in input order, so index 1 is item 11.
  EXPECT_EQ(s["failedItems"][1]["original_path"], "/p/11");
  EXPECT_FALSE(logs[0].contains("legacyItems"));
}

TEST_F(HistoryCommands, SummaryWinsOverItemsAndIsStoredEvenWhenItsCountsDisagree) {
  // Five successes out of a total of one: the counts are not checked against each other. Had the
  // single skipped item been summarized instead, the stored text would show a skipped count of 1,
  // so the comparison proves which input was used.
  const char* odd =
      R"({"totalCount":1,"successCount":5,"skippedCount":0,"failedCount":0,"failedItems":[],"skippedItems":[],"successSamples":[]})";
  std::string id = append({{"operationType", "rename"},
                           {"summary", Json::parse(odd)},
                           {"items", Json::parse(R"([["a","b","skipped"]])")}});
  EXPECT_EQ(stored_items(id), odd);
}

TEST_F(HistoryCommands, EmptyItemsStoreTheEmptySummaryAndEmptyTypeIsKept) {
  // An empty list counts as given and is accepted, unlike a null or missing one, which is refused
  // when there is no summary either.
  std::string id = append({{"operationType", ""}, {"items", Json::array()}});
  EXPECT_EQ(stored_items(id), stored_summary_text(HistoryTransactionSummary{}));
  Json logs = ok_reply("get_history_logs");
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0]["operationType"], "");
  EXPECT_EQ(logs[0]["summary"], de::write(HistoryTransactionSummary{}));
  EXPECT_FALSE(logs[0].contains("legacyItems"));
}

TEST_F(HistoryCommands, ArrayFormInputIsAccepted) {
  // Structs may be sent as arrays, read in declared order, and this holds for nested ones. The
  // summary gives total, success, skipped and failed counts, then the failed, skipped and sample
  // lists; each item is original path, target path and status. The trailing `items` is simply left
  // off.
  std::string id = append(Json::parse(R"(["photo_rename",[2,2,0,0,[],[],[["a","b","success"],["c","d","success"]]]])"));
  Json logs = ok_reply("get_history_logs");
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0]["batchId"], id);
  EXPECT_EQ(logs[0]["summary"]["successSamples"][1]["target_path"], "d");
}

TEST_F(HistoryCommands, RefusedInputsWriteNothing) {
  // The first six inputs fail while being decoded and carry the "invalid args" prefix; the last
  // three decode well but hold neither summary nor items, whether these are missing, null or cut
  // off the array. The case with `items` set to 3 is refused despite its valid summary, so the
  // whole input is decoded before the summary takes precedence.
  struct {
    Json args;
    const char* error;
  } cases[] = {
      {Json::object(),
       "invalid args `input` for command `append_history_log`: command append_history_log missing required key input"},
      {Json{{"input", nullptr}},
       "invalid args `input` for command `append_history_log`: invalid type: null, expected struct HistoryLogInput"},
      {Json{{"input", {{"summary", nullptr}}}},
       "invalid args `input` for command `append_history_log`: missing field `operationType`"},
      {Json{{"input", {{"operationType", "rename"}, {"summary", {{"totalCount", -1}}}}}},
       "invalid args `input` for command `append_history_log`: invalid value: integer `-1`, expected u64"},
      {Json{{"input", {{"operationType", "rename"}, {"summary", Json::parse(kSummaryThree)}, {"items", 3}}}},
       "invalid args `input` for command `append_history_log`: invalid type: integer `3`, expected a sequence"},
      {Json{{"input", Json::parse(R"(["rename",null,null,1])")}},
       "invalid args `input` for command `append_history_log`: invalid length 4, expected fewer elements in array"},
      {Json{{"input", {{"operationType", "rename"}}}}, "history log requires summary or items"},
      {Json{{"input", {{"operationType", "rename"}, {"summary", nullptr}, {"items", nullptr}}}},
       "history log requires summary or items"},
      {Json{{"input", Json::parse(R"(["rename"])")}}, "history log requires summary or items"},
  };
  for (const auto& c : cases) {
    Outcome o = call("append_history_log", c.args);
    EXPECT_FALSE(o.ok) << c.args.dump();
    EXPECT_EQ(o.payload, c.error) << c.args.dump();
  }
  // Checked once after the loop, so a row left by any of the refused calls would show.
  EXPECT_EQ(row_count(), 0);
}

TEST_F(HistoryCommands, StoredFormsAndUnreadableTextsComeBackPerRow) {
  // The timestamps fall by an hour from row to row, so the newest-first reply lists the rows in
  // the order they are inserted here. This first one holds a bare array of items, the older stored
  // form.
  insert_row("legacy", "2024-03-01T10:00:00.000Z", "rename",
             R"([{"original_path":"C:\\a.txt","target_path":"C:\\A.txt","status":"success"},)"
             R"({"original_path":"C:\\b.txt","target_path":"C:\\b.txt","status":"skipped"},)"
             R"({"original_path":"C:\\c.txt","target_path":"C:\\c (1).txt","status":"skipped"}])");
  // This text and the next, a valid summary followed by a stray "x", cannot be read as JSON.
  // `ok_reply` expects success, so such rows must not make the whole call fail.
  insert_row("garbage", "2024-03-01T09:00:00.000Z", "copy", "not json at all");
  insert_row("trailing", "2024-03-01T08:00:00.000Z", "move", std::string(kSummaryThree) + "x");
  insert_row("empty-array", "2024-03-01T07:00:00.000Z", "cloud_rename", "[]");
  // White space around a stored summary is legal JSON and differs from the trailing "x" above.
  insert_row("summary", "2024-03-01T06:00:00.000Z", "photo_rename", std::string("\n ") + kSummaryThree + "\t");
  expect_golden("history/get_history_logs_stored_forms.json", ok_reply("get_history_logs"));
}

TEST_F(HistoryCommands, NewestTwoHundredOfTwoHundredFiftyByTimestampText) {
  std::vector<int> order(250);
  for (int i = 0; i < 250; ++i) order[i] = i;
  // Shuffled so that insertion order cannot pass for time order; the fixed seed repeats the same
  // order on every run.
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  using namespace std::chrono;
  const system_clock::time_point base{milliseconds(1'700'000'000'000)};
  // One transaction makes the 250 inserts a single commit.
  auto tx = pool_->begin();
  ASSERT_TRUE(tx.ok()) << tx.error();
  for (int i : order) {
    auto r = (*tx)->execute(
        "INSERT INTO history_logs (batch_id, timestamp, operation_type, items) VALUES (?, ?, ?, ?)",
        {"id-" + std::to_string(i), utc_timestamp_millis(base + seconds(37) * i), "rename", std::string(kSummaryThree)});
    ASSERT_TRUE(r.ok()) << r.error();
  }
  ASSERT_TRUE((*tx)->commit().ok());

  Json logs = ok_reply("get_history_logs");
  ASSERT_EQ(logs.size(), 200u);
  for (int k = 0; k < 200; ++k) {
    // Row i is 37 seconds later than row i - 1, so the newest is id-249 at k = 0 and the last one
    // returned is id-50 at k = 199. The rows id-0 to id-49 fall outside the limit.
    EXPECT_EQ(logs[k]["batchId"], "id-" + std::to_string(249 - k)) << k;
    EXPECT_EQ(logs[k]["timestamp"], utc_timestamp_millis(base + seconds(37) * (249 - k)));
  }
  EXPECT_EQ(row_count(), 250);  // the rest stay in the table
}

TEST_F(HistoryCommands, TimestampsOfAnotherFormKeepTheirTextAndPlaceByText) {
  insert_row("a", "2024-01-01T00:00:00.000Z", "rename", kSummaryThree);
  insert_row("b", "yesterday", "rename", kSummaryThree);
  insert_row("c", "2024-01-01 00:00:00", "rename", kSummaryThree);
  Json logs = ok_reply("get_history_logs");
  ASSERT_EQ(logs.size(), 3u);
  // The order is descending by text and the timestamps are not parsed: "y" is greater than "2",
  // which puts "yesterday" first. The other two agree up to the day, and then "T" is greater than
  // the space.
  EXPECT_EQ(logs[0]["timestamp"], "yesterday");
  EXPECT_EQ(logs[1]["timestamp"], "2024-01-01T00:00:00.000Z");
  EXPECT_EQ(logs[2]["timestamp"], "2024-01-01 00:00:00");
}

TEST_F(HistoryCommands, AppendsInTheSameMillisecondGiveDistinctRows) {
  using namespace std::chrono;
  const system_clock::time_point when{milliseconds(1'720'000'000'321)};
  HistoryLogInput input{"rename", std::nullopt, std::vector<HistoryItem>{}};
  // Calls the function behind the command directly, because it takes the time as an argument and
  // so both rows can get the same millisecond.
  auto a = append_history_log(*pool_, input, when);
  auto b = append_history_log(*pool_, input, when);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(*a, *b);
  Json logs = ok_reply("get_history_logs");
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[0]["timestamp"], "2024-07-03T09:46:40.321Z");
  EXPECT_EQ(logs[1]["timestamp"], logs[0]["timestamp"]);
  // Compared as sets, because equal timestamps leave the order of the two rows open.
  EXPECT_EQ((std::set<std::string>{logs[0]["batchId"], logs[1]["batchId"]}), (std::set<std::string>{*a, *b}));
}

TEST_F(HistoryCommands, ConcurrentAppendsThroughTheCommandAreAllStored) {
  constexpr int kCalls = 40;
  std::vector<std::thread> threads;
  // Guards `ids`, which the threads fill. It is taken only after `call` has returned, so it does
  // not make the appends run one after another.
  std::mutex m;
  std::set<std::string> ids;
  for (int i = 0; i < kCalls; ++i)
    threads.emplace_back([&, i] {
      Outcome o = call("append_history_log",
                       Json{{"input", {{"operationType", "rename"}, {"items", Json::array({{{"original_path", "p"},
                                                                                             {"target_path", "t"},
                                                                                             {"status", std::to_string(i)}}})}}}});
      std::lock_guard lock(m);
      if (o.ok) ids.insert(Json::parse(o.payload).get<std::string>());
      else ADD_FAILURE() << o.payload;
    });
  // Joining first means that `ids` can be read below without the lock.
  for (auto& t : threads) t.join();
  // A set of 40 ids shows that no two calls got the same one, and the row count shows that no
  // write was lost. 40 is below the 200 rows a reply can hold, so the last check sees them all.
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kCalls));
  EXPECT_EQ(row_count(), kCalls);
  EXPECT_EQ(ok_reply("get_history_logs").size(), static_cast<std::size_t>(kCalls));
}

TEST_F(HistoryCommands, DatabaseErrorsArePassedOnUnchanged) {
  // Dropping the table under the open pool makes both commands fail inside the database. Their
  // replies must be the bare database text, without a prefix naming the command.
  ASSERT_TRUE(pool_->execute("DROP TABLE history_logs").ok());
  Outcome read = call("get_history_logs");
  EXPECT_FALSE(read.ok);
  EXPECT_EQ(read.payload, "error returned from database: (code: 1) no such table: history_logs");
  Outcome write = call("append_history_log", Json{{"input", {{"operationType", "rename"}, {"items", Json::array()}}}});
  EXPECT_FALSE(write.ok);
  EXPECT_EQ(write.payload, "error returned from database: (code: 1) no such table: history_logs");
}

TEST(HistoryCommandsWithoutSetup, ReplyTheNotSetUpText) {
  // No pool is handed to this app's registry, which is the one difference from the fixture that
  // matters here.
  App app(nullptr, app_commands());
  for (const char* name : {"append_history_log", "get_history_logs"}) {
    std::optional<Outcome> outcome;
    std::mutex m;
    std::condition_variable cv;
    Responder responder([&](Outcome o) {
      std::lock_guard lock(m);
      outcome = std::move(o);
      cv.notify_all();
    });
    // The arguments are empty for both commands. `append_history_log` would otherwise complain of
    // the missing `input` key, so the expected text also shows that the state is looked up before
    // the arguments are read.
    ASSERT_TRUE(dispatch_command(app, CommandCall{name, Json::object(), responder}));
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return outcome.has_value(); }));
    EXPECT_FALSE(outcome->ok);
    EXPECT_EQ(outcome->payload, "state not managed: the back end has not been set up");
  }
}

}  // namespace
}  // namespace tsl
