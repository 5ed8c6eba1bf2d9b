#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <fstream>

#include "app/app_commands.h"
#include "commands/updates/update_check.h"
#include "commands/updates/version.h"
#include "support/fs_fixtures.h"
#include "support/command_call.h"
#include "support/process.h"

namespace tsl::updates {
namespace {

namespace fs = std::filesystem;
using tsl::testing::TempDir;

// A piece is worth its leading run of ASCII digits, and what follows is dropped: "1a" gives 1, and
// the superscript two after the 3 is not taken as a digit. Without a leading digit, or with a
// value above 32 bits, there is no number.
TEST(VersionArithmetic, PiecesNumbersAndComparisons) {
  struct Piece {
    const char* text;
    // Empty is different from zero: "0-beta" is a real 0, while "beta" has no number and vanishes
    // from the parts list.
    std::optional<std::uint32_t> number;
  } pieces[] = {{"12", 12},     {"007", 7},       {"1a", 1},         {"0-beta", 0}, {"a1", std::nullopt},
                {"beta", std::nullopt}, {" 1", std::nullopt}, {"", std::nullopt}, {"4294967295", 4294967295u},
                {"4294967296", std::nullopt}, {"99999999999999999999", std::nullopt}, {"3\xC2\xB2", 3}};
  for (const auto& p : pieces) EXPECT_EQ(version_part_number(p.text), p.number) << p.text;

  using Parts = std::vector<std::uint32_t>;
  // A piece without a number is left out, not replaced by zero, so later pieces move up: the 2
  // becomes the second part. The same shift turns "V3.1.0" into {1, 0}, which then ranks below
  // 3.0.0.
  EXPECT_EQ(parse_version_parts("1.x.2"), (Parts{1, 2}));
  EXPECT_EQ(parse_version_parts("3..1"), (Parts{3, 1}));
  EXPECT_EQ(parse_version_parts("V3.1.0"), (Parts{1, 0}));
  // The first piece is one above the largest 32-bit value. It is dropped rather than wrapped or
  // clamped, so this seemingly huge version ranks below 3.0.0 in the table further down.
  EXPECT_EQ(parse_version_parts("4294967296.0.0"), (Parts{0, 0}));
  EXPECT_EQ(parse_version_parts("no digits"), Parts{});
  EXPECT_EQ(parse_version_parts(""), Parts{});

  struct Comparison {
    const char* a;
    const char* b;
    int sign;
  } comparisons[] = {
      {"3.0.0", "3.0", 0},      {"3.0.0", "3.0.0.0", 0},  {"3.0.0", "3.0.1", -1},       {"3.0.0", "3.1", -1},
      {"3.0.0", "3.0.0.1", -1}, {"2.10", "2.9", 1},       {"3.0.0", "3.0.0-beta", 0},   {"3.0.0", "V3.1.0", 1},
      {"3.0.0", "4294967296.0.0", 1}, {"3.0.0", "abc", 1}, {"4294967295", "4294967294", 1},
  };
  for (const auto& c : comparisons) {
    int r = compare_versions(c.a, c.b);
    // Only the sign matters, so the comparison may return any positive or negative number; the two
    // tests reduce it to 1, 0 or -1.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
}

TEST(VersionArithmetic, TrimmingRemovesUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_white_space(" \t\r\n3.1.0\n"), "3.1.0");
  // The literals are split because a hex escape takes in every hex digit that follows: written
  // together, the 3 of "3.1" would become part of the escape.
  EXPECT_EQ(trim_white_space("\xC2\xA0" "3.1\xE3\x80\x80"), "3.1");  // no-break and ideographic space
  EXPECT_EQ(trim_white_space("\xE2\x80\x8B" "3.1"), "\xE2\x80\x8B" "3.1");  // zero-width space is not white space
  EXPECT_EQ(trim_white_space("   "), "");
  EXPECT_EQ(trim_white_space("a b"), "a b");
}

// The throw-away HTTPS server, one per test suite.
class UpdateFeedServer : public ::testing::Test {
 protected:
  // The order matters: the certificate and key must exist before the server is given their paths,
  // and the pipe before the fork so that the child inherits its write end.
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    cert_ = (dir_->path() / "cert.pem").string();
    const std::string key = (dir_->path() / "key.pem").string();
    // The certificate signs itself, so one file serves both as the server's identity and as the
    // client's authority. The address is in subjectAltName because that is where a client looks
    // when it connects by IP, and -nodes leaves the key without a passphrase, which nobody could
    // type here.
    auto made = tsl::testing::run_process({"/usr/bin/env", "openssl", "req", "-x509", "-newkey", "rsa:2048",
                                           "-nodes", "-keyout", key, "-out", cert_, "-days", "2", "-subj",
                                           "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    ASSERT_EQ(made.status, 0) << made.err;
    fs::create_directories(dir_->path() / "root");
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const std::string script = std::string(TESSALY_SOURCE_DIR) + "/tests/support/https_server.py";
    const std::string root = (dir_->path() / "root").string();
    // The child sends its standard output into the pipe and becomes env, which in turn becomes
    // python3 under the same process id, so server_ is the process to kill later. If the exec
    // fails, _exit ends the child without running the test program's own exit handlers.
    server_ = ::fork();
    if (server_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::execl("/usr/bin/env", "env", "python3", script.c_str(), cert_.c_str(), key.c_str(), root.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    // The server's first output line is its port, and waiting for it also means waiting until the
    // server has got that far. The parent has closed its write end by now; otherwise a child that
    // died early would leave this read blocked forever instead of giving end of file and an empty
    // line.
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    ASSERT_FALSE(line.empty()) << "the test server did not start";
    host_ = "https://127.0.0.1:" + line;
  }

  static void TearDownTestSuite() {
    // The check is essential: kill with -1 would signal every process the user may signal. Waiting
    // after the kill reaps the child, and only then is the directory it serves from given up.
    if (server_ > 0) {
      ::kill(server_, SIGKILL);
      ::waitpid(server_, nullptr, 0);
    }
    delete dir_;
  }

  // A feed on the test server whose version.json holds `body`.
  static UpdateFeed feed_with(const std::string& body) {
    // Each call gets a directory of its own, /case0, /case1 and so on, so a feed made earlier
    // keeps its body when another is added.
    static int n = 0;
    const std::string name = "case" + std::to_string(n++);
    fs::create_directories(dir_->path() / "root" / name);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the feed can be requested. Binary mode keeps deliberately odd bytes as given.
    std::ofstream(dir_->path() / "root" / name / "version.json", std::ios::binary) << body;
    return feed_at("/" + name);
  }

  static UpdateFeed feed_at(const std::string& path) {
    UpdateFeed feed;
    // The path becomes part of the host, and the check requests version.json below it. Tests
    // change single fields of the returned feed to provoke one failure at a time.
    feed.host = host_ + path;
    feed.ca_file = cert_;
    feed.timeout = std::chrono::milliseconds(5000);
    return feed;
  }

  // Comparing the serialised reply, not its fields, also catches a key that is missing where null
  // is expected.
  static std::string reply(const UpdateFeed& feed) { return to_compact_json(de::write(check_update_feed(feed))); }

  static inline TempDir* dir_ = nullptr;
  static inline pid_t server_ = -1;
  static inline std::string cert_;
  static inline std::string host_;
};

// The message is pasted in without JSON escaping, so it must not contain quotes or backslashes.
std::string error_reply(const char* message) {
  return std::string(R"({"status":"error","currentVersion":"3.0.0","latestVersion":null,"downloadUrl":null,"releaseNotes":null,"message":")") +
         message + "\"}";
}

// The message names the running version, not the feed's: for 2.9.9 latestVersion is "2.9.9" and
// the text still says 3.0.0. The URL and notes are null even when the feed supplied them.
std::string up_to_date(const std::string& latest) {
  return R"({"status":"up_to_date","currentVersion":"3.0.0","latestVersion":)" + to_compact_json(Json(latest)) +
         R"(,"downloadUrl":null,"releaseNotes":null,"message":"You have the latest version (3.0.0)."})";
}

TEST_F(UpdateFeedServer, EachFeedGivesItsResult) {
  const std::string unreadable = error_reply(kCouldNotReadText);
  const std::string no_platform = error_reply(kNoPlatformText);
  // The body is decoded as a whole before win is looked at, so a malformed mac entry spoils a good
  // win entry. Repeated known keys are errors while repeated unknown ones are ignored. Objects may
  // omit releaseNotes, but the array forms need every position filled, with null where there is no
  // value.
  struct Case {
    const char* name;
    std::string body;
    std::string reply;
  } cases[] = {
      {"a newer version with notes", R"({"win":{"version":"3.1.0","downloadUrl":"https://d/x.msi","releaseNotes":"Fixes"}})",
       R"({"status":"update_available","currentVersion":"3.0.0","latestVersion":"3.1.0","downloadUrl":"https://d/x.msi","releaseNotes":"Fixes","message":"A new version (3.1.0) is available. You are running 3.0.0."})"},
      {"a newer version without notes", R"({"win":{"version":"3.0.0.1","downloadUrl":"u"}})",
       R"({"status":"update_available","currentVersion":"3.0.0","latestVersion":"3.0.0.1","downloadUrl":"u","releaseNotes":null,"message":"A new version (3.0.0.1) is available. You are running 3.0.0."})"},
      {"empty notes stay empty", R"({"win":{"version":"4","downloadUrl":"u","releaseNotes":""}})",
       R"({"status":"update_available","currentVersion":"3.0.0","latestVersion":"4","downloadUrl":"u","releaseNotes":"","message":"A new version (4) is available. You are running 3.0.0."})"},
      {"the version is trimmed", "{\"win\":{\"version\":\" 3.1.0\\n\",\"downloadUrl\":\"u\",\"releaseNotes\":null}}",
       R"({"status":"update_available","currentVersion":"3.0.0","latestVersion":"3.1.0","downloadUrl":"u","releaseNotes":null,"message":"A new version (3.1.0) is available. You are running 3.0.0."})"},
      {"the same version", R"({"win":{"version":"3.0","downloadUrl":"u","releaseNotes":"n"}})", up_to_date("3.0")},
      {"a pre-release of the same", R"({"win":{"version":"3.0.0-beta","downloadUrl":"u"}})", up_to_date("3.0.0-beta")},
      {"a leading letter drops the piece", R"({"win":{"version":"V3.1.0","downloadUrl":"u"}})", up_to_date("V3.1.0")},
      {"an older version", R"({"win":{"version":"2.9.9","downloadUrl":"u"}})", up_to_date("2.9.9")},
      {"unknown keys are ignored, repeated or not",
       R"({"x":1,"x":2,"win":{"version":"3.0.0","downloadUrl":"u","y":[1],"y":{}},"mac":null})", up_to_date("3.0.0")},
      {"the array forms", R"([["3.0.0","u",null],null])", up_to_date("3.0.0")},
      {"an entry array form too short", R"([["3.0.0","u"],null])", unreadable},
      {"whitespace around the value", " \r\n\t{\"win\":{\"version\":\"3.0.0\",\"downloadUrl\":\"u\"}}\n ",
       up_to_date("3.0.0")},
      {"an invalid byte in the notes", "{\"win\":{\"version\":\"3.0.0\",\"downloadUrl\":\"u\",\"releaseNotes\":\"\xE9\"}}",
       up_to_date("3.0.0")},
      {"only a mac entry", R"({"mac":{"version":"9.0.0","downloadUrl":"u"}})", no_platform},
      {"win is null", R"({"win":null})", no_platform},
      {"an empty object", "{}", no_platform},
      {"spaces-only version", R"({"win":{"version":"   ","downloadUrl":"u"}})", unreadable},
      {"win without downloadUrl", R"({"win":{"version":"3.0.0"}})", unreadable},
      {"a null downloadUrl", R"({"win":{"version":"3.0.0","downloadUrl":null}})", unreadable},
      {"a null version", R"({"win":{"version":null,"downloadUrl":"u"}})", unreadable},
      {"a numeric version", R"({"win":{"version":3,"downloadUrl":"u"}})", unreadable},
      {"mac without version", R"({"win":{"version":"3.0.0","downloadUrl":"u"},"mac":{"downloadUrl":"u"}})", unreadable},
      {"mac of the wrong type", R"({"win":{"version":"3.0.0","downloadUrl":"u"},"mac":"none"})", unreadable},
      {"win twice", R"({"win":{"version":"3.0.0","downloadUrl":"u"},"win":{"version":"3.0.0","downloadUrl":"u"}})",
       unreadable},
      {"version twice", R"({"win":{"version":"3.0.0","version":"3.0.0","downloadUrl":"u"}})", unreadable},
      {"version twice in the mac entry", R"({"mac":{"version":"1","version":"1","downloadUrl":"u"}})", unreadable},
      {"trailing characters", R"({"win":{"version":"3.0.0","downloadUrl":"u"}} x)", unreadable},
      {"a byte-order mark", "\xEF\xBB\xBF{\"win\":{\"version\":\"3.0.0\",\"downloadUrl\":\"u\"}}", unreadable},
      {"not JSON", "<html>", unreadable},
      {"an empty body", "", unreadable},
      {"a top-level string", R"("3.1.0")", unreadable},
      {"an array form too short", R"([["3.0.0","u"]])", unreadable},
  };
  for (const auto& c : cases) EXPECT_EQ(reply(feed_with(c.body)), c.reply) << c.name;
}

TEST_F(UpdateFeedServer, TransportFailuresCouldNotCheck) {
  const std::string could_not_check = error_reply(kCouldNotCheckText);
  // Version 9.0.0 would be reported as an available update, so a body accepted by mistake cannot
  // pass for the expected error.
  const std::string good = R"({"win":{"version":"9.0.0","downloadUrl":"u"}})";
  EXPECT_EQ(reply(feed_at("/missing")), could_not_check) << "404";
  EXPECT_EQ(reply(feed_at("/status/500")), could_not_check) << "500";
  EXPECT_EQ(reply(feed_at("/status/301")), could_not_check) << "a redirect without a target";

  // A refused connection: a port that nothing listens on.
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port is left at zero, so bind picks a free one and getsockname reads it back in network
  // byte order. The socket never listens and is closed before the request.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  ::close(s);
  UpdateFeed refused = feed_at("");
  refused.host = "https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  EXPECT_EQ(reply(refused), could_not_check) << "refused";

  // TLS is verified: the same server is refused without its certificate.
  UpdateFeed untrusted = feed_with(good);
  // The body is valid and the server is up, so the missing certificate is the only reason left for
  // a failure.
  untrusted.ca_file.reset();
  EXPECT_EQ(reply(untrusted), could_not_check) << "untrusted certificate";

  // Plain HTTP is not spoken, not even after a redirect.
  UpdateFeed plain = feed_with(good);
  // Replaces the five letters of "https" and leaves address and port as they were.
  plain.host.replace(0, 5, "http");
  EXPECT_EQ(reply(plain), could_not_check) << "plain http";

  // A request that runs out of time.
  UpdateFeed slow = feed_at("/hang");
  slow.timeout = std::chrono::milliseconds(300);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(reply(slow), could_not_check) << "time limit";
  // Five seconds is the limit feed_at sets, so finishing sooner shows that the 300 milliseconds
  // were applied.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

  // A body larger than any feed.
  UpdateFeed big = feed_with(R"({"win":{"version":"9.0.0","downloadUrl":"u","releaseNotes":")" +
                             std::string(4096, 'n') + "\"}}");
  // The notes alone are 4096 bytes, four times the limit, and the JSON is well formed, so only the
  // size can cause the error.
  big.max_body_bytes = 1024;
  EXPECT_EQ(reply(big), could_not_check) << "too large";
}

TEST_F(UpdateFeedServer, RedirectsAreFollowedOverHttpsOnly) {
  const std::string good = R"({"win":{"version":"3.0.0","downloadUrl":"u"}})";
  // The target comes first because its address is written into the redirect files. Those hold a
  // bare URL, not JSON, so an up-to-date reply can only have come from following it.
  UpdateFeed target = feed_with(good);
  fs::create_directories(dir_->path() / "root/redirect/ok");
  fs::create_directories(dir_->path() / "root/redirect/down");
  std::ofstream(dir_->path() / "root/redirect/ok/version.json") << target.host << "/version.json";
  std::string downgraded = target.host;
  downgraded.replace(0, 5, "http");
  std::ofstream(dir_->path() / "root/redirect/down/version.json") << downgraded << "/version.json";
  EXPECT_EQ(reply(feed_at("/redirect/ok")), up_to_date("3.0.0"));
  EXPECT_EQ(reply(feed_at("/redirect/down")), error_reply(kCouldNotCheckText));
}

TEST(CheckForUpdates, TheCommandAlwaysRepliesWithAResult) {
  // The build's default host lies under a reserved domain that never
  // resolves, so the real command reports that it could not check.
  App app(nullptr, app_commands());
  // The command takes no notice of an argument it does not know.
  auto out = tsl::testing::invoke(app, "check_for_updates", Json{{"ignored", 1}});
  ASSERT_TRUE(out.ok);
  Json r = Json::parse(out.payload);
  std::vector<std::string> keys;
  for (auto it = r.begin(); it != r.end(); ++it) keys.push_back(it.key());
  // The keys are compared in iteration order, which is the order they have in the reply.
  EXPECT_EQ(keys, (std::vector<std::string>{"status", "currentVersion", "latestVersion", "downloadUrl",
                                            "releaseNotes", "message"}));
  EXPECT_EQ(r["currentVersion"], "3.0.0");
  // A build set up with another host may get a real answer, so the exact reply is checked only for
  // the reserved one.
  if (default_update_feed().host == "https://tessaly.example") {
    EXPECT_EQ(out.payload, error_reply(kCouldNotCheckText));
  }
}

}  // namespace
}  // namespace tsl::updates
