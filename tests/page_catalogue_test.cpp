// The page's command catalogue (ui/shared/commands.ts) against the back
// end's command table: the same names and run kinds, so the two cannot
// drift. Commands the back end has not built yet are allowed only while the
// catalogue lists them in `commandsNotYetBuilt`, a list that shrinks as
// they land.
//
// The shapes of the commands' arguments and replies, described from their
// declarations, are kept in tests/command_shapes.json; here that file is
// checked to be the back end's own, and the page's tests check its types
// (ui/shared/records.ts, commands.ts) against it.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "app/app_commands.h"
#include "lib/command_shape.h"
#include "lib/dispatcher.h"

namespace tsl {
namespace {

const char* kCataloguePath = TESSALY_SOURCE_DIR "/ui/shared/commands.ts";
const char* kShapesPath = TESSALY_SOURCE_DIR "/tests/command_shapes.json";

struct Catalogue {
  std::map<std::string, std::string> runs;  // name -> "sync" | "async"
  std::set<std::string> not_yet_built;
  bool found_not_yet_built = false;
};

// The text between the line starting with `opener` and the next line that
// starts with `closer` (both excluded); empty when `opener` is missing.
std::string block(const std::string& text, const std::string& opener, const std::string& closer) {
  std::istringstream in(text);
  std::string line, out;
  bool inside = false;
  while (std::getline(in, line)) {
    if (!inside) {
      inside = line.rfind(opener, 0) == 0;
      continue;
    }
    if (line.rfind(closer, 0) == 0) return out;
    out += line + "\n";
  }
  return "";
}

Catalogue read_catalogue() {
  std::ifstream in(kCataloguePath);
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();

  Catalogue c;
  const std::string table = block(text, "export const commandTable = {", "}");
  static const std::regex entry(R"(^\s*([a-z_]+): runs\.(sync|async)<)", std::regex::multiline);
  for (auto it = std::sregex_iterator(table.begin(), table.end(), entry); it != std::sregex_iterator(); ++it)
    c.runs[(*it)[1]] = (*it)[2];

  const std::string pending = block(text, "export const commandsNotYetBuilt", "];");
  c.found_not_yet_built = text.find("export const commandsNotYetBuilt") != std::string::npos;
  static const std::regex quoted(R"re("([a-z_]+)")re");
  for (auto it = std::sregex_iterator(pending.begin(), pending.end(), quoted); it != std::sregex_iterator(); ++it)
    c.not_yet_built.insert((*it)[1]);
  return c;
}

TEST(PageCatalogue, NamesAndRunKindsMatchTheCommandTable) {
  const Catalogue catalogue = read_catalogue();
  ASSERT_EQ(catalogue.runs.size(), 42u) << "could not read the 42 entries of commandTable in " << kCataloguePath;
  ASSERT_TRUE(catalogue.found_not_yet_built) << "no commandsNotYetBuilt list in " << kCataloguePath;

  std::set<std::string> built;
  for (const CommandSpec& spec : app_commands()) {
    const std::string name(spec.name);
    built.insert(name);
    auto it = catalogue.runs.find(name);
    if (it == catalogue.runs.end()) {
      ADD_FAILURE() << name << " is a back-end command that ui/shared/commands.ts lacks";
      continue;
    }
    EXPECT_EQ(it->second, spec.kind == RunKind::kSync ? "sync" : "async") << name << ": run kind differs";
    EXPECT_FALSE(catalogue.not_yet_built.contains(name))
        << name << " has landed in the back end: remove it from commandsNotYetBuilt in ui/shared/commands.ts";
  }
  for (const auto& [name, runs] : catalogue.runs) {
    if (!catalogue.not_yet_built.contains(name)) {
      EXPECT_TRUE(built.contains(name)) << name << " is in the catalogue as built, but the back end has no such command";
    }
  }
  for (const std::string& name : catalogue.not_yet_built)
    EXPECT_TRUE(catalogue.runs.contains(name)) << name << " is in commandsNotYetBuilt but not in commandTable";
}

TEST(PageCatalogue, ShapesFileIsTheBackEndsOwn) {
  std::ifstream in(kShapesPath);
  ASSERT_TRUE(in) << "cannot read " << kShapesPath;
  std::stringstream buffer;
  buffer << in.rdbuf();
  const Json kept = Json::parse(buffer.str(), nullptr, /*allow_exceptions=*/false);
  ASSERT_FALSE(kept.is_discarded()) << kShapesPath << " is not JSON";
  const Json now = describe_commands(app_commands().specs());
  EXPECT_EQ(kept, now) << kShapesPath << " is not what the back end's declarations give: write it anew with\n"
                       << "  build/bin/tsl-invoke --describe > tests/command_shapes.json\n"
                       << "and run the page's check of its types against it\n"
                       << "  (cd ui && npx vitest run shared/records.test.ts)";
  // Every command is described, hand-made bodies included.
  for (const Json& command : now["commands"])
    EXPECT_TRUE(command.contains("args") && command.contains("reply")) << command["name"] << " has no shape";
}

}  // namespace
}  // namespace tsl
