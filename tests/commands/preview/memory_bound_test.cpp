// What one call may build is bounded: rule chains that make names grow
// without bound end the call with a clear text instead of taking the
// machine's memory. Run in a tsl-invoke child under an address-space limit
// far below what the unbounded names would take.
#include <gtest/gtest.h>

#include <fstream>

#include "commands/preview/preview.h"
#include "rules/rule_engine.h"
#include "support/fs_fixtures.h"
#include "support/process.h"

namespace tsl {
namespace {

namespace fs = std::filesystem;
using testing::run_process;
using testing::TempDir;

constexpr const char* kLimit = "--as=3221225472";  // 3 GiB of address space

// One preview of `count` made-up paths (names of `name_length` characters)
// under `chain`, run under the limit; the reply line.
std::string preview_under_limit(const TempDir& dir, std::size_t count, std::size_t name_length, Json chain) {
  Json paths = Json::array();
  for (std::size_t i = 0; i < count; ++i) {
    std::string name = std::to_string(i);
    name.insert(0, name_length > name.size() ? name_length - name.size() : 0, 'n');
    paths.push_back("/nowhere/" + name + ".jpg");
  }
  Json call = {{"cmd", "preview_rename_batch"}, {"args", {{"input", {{"paths", paths}, {"ruleChain", chain}}}}}};
  std::ofstream(dir / "calls") << call.dump() << "\n";
  auto r = run_process({"/usr/bin/prlimit", kLimit, std::string(TESSALY_BIN_DIR) + "/tsl-invoke", "--data-dir",
                        (dir / "data").string(), "--calls", (dir / "calls").string()});
  EXPECT_EQ(r.status, 0) << r.err.substr(0, 500);
  return r.out;
}

Json rule(const char* id, Json parameters) { return {{"id", id}, {"parameters", std::move(parameters)}}; }

TEST(MemoryBound, NamesThatGrowWithoutBoundEndThePreviewWithAClearText) {
  TempDir dir;
  const std::string too_large = Json{{"err", rules::kNamesTooLargeText}}.dump() + "\n";
  struct Case {
    const char* name;
    std::size_t count;
    std::size_t name_length;
    Json chain;
  };
  std::string dollars;
  for (int i = 0; i < 2000; ++i) dollars += "$0";
  Json growing = Json::array();
  for (int i = 0; i < 40; ++i)
    growing.push_back(rule("replace_text", {{"target_string", "n"}, {"replacement_string", "nnnnnnnn"}}));
  const Case cases[] = {
      // 100,000 names of 65,535 zeros and more: 6.5 GB unbounded.
      {"wide numbering", 100000, 12, Json::array({rule("numbering", {{"padding_zeros", 65535}})})},
      // Each name 2,000 times over on 2,000 names of 250 characters: 1 GB of
      // names, and the reply on top (each name stays under 1 MiB).
      {"group repeated in the replacement", 2000, 250,
       Json::array({rule("replace_text", {{"target_string", ".+"}, {"replacement_string", dollars}, {"use_regex", true}})})},
      // Every letter of one name made eight, 40 times over: a single name
      // far past any memory.
      {"one name growing", 1, 12, growing},
  };
  for (const Case& c : cases) EXPECT_EQ(preview_under_limit(dir, c.count, c.name_length, c.chain), too_large) << c.name;

  // Well below the bound the same rules still answer: 1,000 names of 65,535
  // zeros (65 MB).
  std::string reply =
      preview_under_limit(dir, 1000, 12, Json::array({rule("numbering", {{"padding_zeros", 65535}})}));
  Json rows = Json::parse(reply)["ok"];
  ASSERT_EQ(rows.size(), 1000u);
  EXPECT_EQ(rows[999]["preview_name"].get<std::string>().size(), 12 + 1 + 65535 + 4);
}

}  // namespace
}  // namespace tsl
