// The host's tables: access grants, the opener's scope, the embedded page.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "host/access_grants.h"
#include "host/page_files.h"

namespace tsl::host {
namespace {

TEST(AccessGrants, HoldsTheResolvedTableOf109Operations) {
  const AccessGrants grants = build_access_grants();
  EXPECT_EQ(grants.granted.size(), 109u);
  EXPECT_TRUE(grants.refused.empty());
  EXPECT_TRUE(grants.operation_scopes.empty());
  EXPECT_FALSE(grants.own_commands_gated);
  for (const auto& [name, entries] : grants.granted) {
    EXPECT_TRUE(name.starts_with("plugin:")) << name;
    EXPECT_EQ(entries.size(), name == "plugin:event|listen" ? 2u : 1u) << name;
    for (const auto& entry : entries) {
      EXPECT_EQ(entry.window_patterns, std::vector<std::string>{"main"}) << name;
      EXPECT_TRUE(entry.webview_patterns.empty()) << name;
      EXPECT_EQ(entry.origin, GrantOrigin::kOwnPage) << name;
      EXPECT_FALSE(entry.scope_id.has_value()) << name;
    }
  }
  std::set<std::string> facilities;
  for (const auto& [name, scope] : grants.facility_scopes) facilities.insert(name);
  EXPECT_EQ(facilities, (std::set<std::string>{"fs", "opener"}));
  EXPECT_TRUE(grants.facility_scopes.at("fs").allowed.empty());
  EXPECT_TRUE(grants.facility_scopes.at("fs").refused.empty());
}

TEST(AccessGrants, AllowsOnlyGrantedOperationsFromMainShowingOurPage) {
  const AccessGrants grants = build_access_grants();
  struct Case {
    const char* operation;
    const char* window;
    bool own_page;
    bool allowed;
  };
  const Case cases[] = {
      {"plugin:window|minimize", "main", true, true},
      {"plugin:window|toggle_maximize", "main", true, true},
      {"plugin:window|internal_toggle_maximize", "main", true, true},
      {"plugin:window|close", "main", true, true},
      {"plugin:window|start_dragging", "main", true, true},
      {"plugin:app|version", "main", true, true},
      {"plugin:dialog|open", "main", true, true},
      {"plugin:event|listen", "main", true, true},
      {"plugin:fs|read_file", "main", true, true},
      {"plugin:window|maximize", "main", true, false},
      {"plugin:window|unmaximize", "main", true, false},
      {"plugin:window|show", "main", true, false},
      {"plugin:window|set_title", "main", true, false},
      {"plugin:shell|execute", "main", true, false},
      {"plugin:fs|write_file", "main", true, false},
      {"plugin:window|minimize", "mainx", true, false},
      {"plugin:window|minimize", "other", true, false},
      {"plugin:window|minimize", "main", false, false},
      {"plugin:event|listen", "main", false, false},
      {"get_app_settings", "main", true, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(grants.allows(c.operation, c.window, c.own_page), c.allowed)
        << c.operation << " from " << c.window << (c.own_page ? " (own page)" : " (other page)");
}

TEST(AccessGrants, OpenerAcceptsMailTelephoneAndWebAddressesOnly) {
  const AccessGrants grants = build_access_grants();
  const std::pair<const char*, bool> cases[] = {
      {"https://example.com/download", true},
      {"http://localhost:8080/", true},
      {"mailto:someone@example.com", true},
      {"tel:+441234567", true},
      {"https://", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com/", false},
      {"HTTPS://example.com", false},
      {"", false},
      {" https://example.com", false},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(grants.opener_allows(url), allowed) << url;
}

TEST(GlobMatch, StarMatchesAnyRunAndEverythingElseItself) {
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"main", "main", true},      {"main", "mai", false},        {"main", "main2", false},
      {"*", "", true},             {"*", "anything", true},       {"a*c", "abbbc", true},
      {"a*c", "ac", true},         {"a*c", "abcd", false},        {"*b*", "abc", true},
      {"a*b*c", "axxbyyc", true},  {"a*b*c", "axxcyyb", false},   {"**", "x", true},
      {"?", "x", false},           {"https://*", "https://x", true},
  };
  for (const auto& [pattern, text, matches] : cases) EXPECT_EQ(glob_match(pattern, text), matches) << pattern << " ~ " << text;
}

TEST(AccessGrants, RefusalTextNamesTheOperationAsSent) {
  EXPECT_EQ(acl_refusal_text("plugin:window|maximize"), "Command plugin:window|maximize not allowed by ACL");
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(EmbeddedPageFiles, EveryFileUnpacksToThePageBuildByteForByte) {
  const std::filesystem::path dist = std::filesystem::path(TESSALY_SOURCE_DIR) / "ui" / "dist";
  ASSERT_TRUE(std::filesystem::is_directory(dist));
  size_t on_disk = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    ++on_disk;
    const std::string path = "/" + std::filesystem::relative(entry.path(), dist).generic_string();
    auto file = find_page_file(embedded_page_files(), path);
    ASSERT_TRUE(file.has_value()) << path;
    EXPECT_EQ(file->bytes, read_file(entry.path())) << path;
  }
  EXPECT_EQ(embedded_page_files().size(), on_disk);
  for (const auto& f : embedded_page_files()) EXPECT_LT(f.packed.size(), f.unpacked_size + 16) << f.path;
}

TEST(EmbeddedPageFiles, RootAndBareNamesGiveThePageDocument) {
  auto index = find_page_file(embedded_page_files(), "/index.html");
  ASSERT_TRUE(index.has_value());
  for (const char* path : {"/", "", "index.html"}) {
    auto file = find_page_file(embedded_page_files(), path);
    ASSERT_TRUE(file.has_value()) << path;
    EXPECT_EQ(file->bytes, index->bytes) << path;
    EXPECT_EQ(file->path, "/index.html");
  }
  for (const char* path : {"/INDEX.HTML", "/index.html/", "/../index.html", "/nothing.js", "//index.html"})
    EXPECT_FALSE(find_page_file(embedded_page_files(), path).has_value()) << path;
}

TEST(EmbeddedPageFiles, ContentTypesSuitTheFiles) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},           {"/assets/index-B5eR_ujp.js", "text/javascript"},
      {"/assets/index-C44tLJfJ.css", "text/css"}, {"/logo-28.png", "image/png"},
      {"/logo-132.png", "image/png"},          {"/icon.svg", "image/svg+xml"},
      {"/data.bin", "application/octet-stream"}, {"/noextension", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

}  // namespace
}  // namespace tsl::host
