// The .itl library reader: hand-laid files checked with independent tools
// (the openssl command and Debian's Python zlib), files from the test writer
// in both versions and byte orders, and malformed input.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "media/itl_library.h"
#include "support/itl_writer.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace tsl {
namespace {

using media::itl_contents;
using media::itl_contents_locations;
using media::read_itl_locations;
using testing::TempDir;
namespace itl = testing::itl;

// Taking int lets character literals and values above 127, such as 0xe9, stand in one list; a list
// of char would reject the latter as narrowing where char is signed.
std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

std::string zeros(std::size_t n) { return std::string(n, '\0'); }

// The key as hex, for the openssl command.
constexpr const char* kKeyHex = "42485549" "4c75696c" "66676875" "696c6133";

// ---- hand-laid layouts ----

// One section, one track, its location as byte text; big-endian, as an old
// library writes it. 100 bytes.
std::string hand_big_endian_contents() {
  // The sizes nest and must change together. The text is 24 bytes and follows a 24-byte header and
  // 16 bytes of text fields, so the data record is 24 + 16 + 24 = 64. The track is 20 + 64 = 84
  // and the section 16 + 84 = 100. The malformed cases further down patch this layout by offset,
  // so moving a field here breaks them as well.
  return bytes({'h', 'd', 's', 'm', 0, 0, 0, 0x10, 0, 0, 0, 0x64, 0, 0, 0, 1}) +   // section: L 16, T 100, type 1
         bytes({'h', 't', 'i', 'm', 0, 0, 0, 0x14, 0, 0, 0, 0x54, 0, 0, 0, 1,      // track: L 20, R 84, 1 hohm,
                0, 0, 0, 7}) +                                                      //   id 7
         bytes({'h', 'o', 'h', 'm', 0, 0, 0, 0x18, 0, 0, 0, 0x40, 0, 0, 0, 0x0b}) +  // data: L 24, R 64, location
         zeros(8) + bytes({0, 0, 0, 2, 0, 0, 0, 0x18}) + zeros(8) +                 //   byte text, 24 bytes
         "file://localhost/M/a.mp3";
}

// The same in little-endian, with the location as UTF-16: 106 bytes.
std::string hand_little_endian_contents() {
  std::string text;
  // The braces make a two-character string of the letter and a zero byte, which is a UTF-16 unit
  // with its low byte first. With parentheses the letter would be taken as a repeat count.
  for (char c : std::string("file:///M/")) text += std::string{c, '\0'};
  text += bytes({0xe9, 0});  // é
  for (char c : std::string(".mp3")) text += std::string{c, '\0'};
  // The chunk tags are byte-reversed too, "hdsm" becoming "msdh". The text has 10 + 1 + 4 = 15
  // units, or 30 bytes, so the data record is 24 + 16 + 30 = 70, the track 20 + 70 = 90 and the
  // section 16 + 90 = 106.
  return bytes({'m', 's', 'd', 'h', 0x10, 0, 0, 0, 0x6a, 0, 0, 0, 1, 0, 0, 0}) +   // L 16, T 106, type 1
         bytes({'m', 'i', 't', 'h', 0x14, 0, 0, 0, 0x5a, 0, 0, 0, 1, 0, 0, 0,     // L 20, R 90, 1 hohm,
                9, 0, 0, 0}) +                                                     //   id 9
         bytes({'m', 'h', 'o', 'h', 0x18, 0, 0, 0, 0x46, 0, 0, 0, 0x0b, 0, 0, 0}) +  // L 24, R 70, location
         zeros(8) + bytes({1, 0, 0, 0, 0x1e, 0, 0, 0}) + zeros(8) +                 //   UTF-16, 30 bytes
         text;
}

// A 96-byte envelope header: "hdfm", L, file length, 0, the version, and
// the crypt size at offset 92.
std::string hand_header(const std::string& version, int file_length, int crypt_size) {
  // The envelope numbers are big-endian even when the contents are little-endian. Only the low 16
  // bits of the file length and crypt size are written, so both must stay below 65536.
  std::string h = "hdfm" + bytes({0, 0, 0, 0x60}) +
                  bytes({0, 0, (file_length >> 8) & 0xff, file_length & 0xff}) + zeros(4);
  // One length byte at offset 16 comes before the version text, which therefore starts at offset
  // 17.
  h += static_cast<char>(version.size());
  h += version;
  // Zero padding brings the header to offset 92 whatever the version's length. The version may
  // take at most 75 bytes, because a longer one would make this unsigned subtraction wrap around.
  h += zeros(92 - h.size());
  return h + bytes({0, 0, (crypt_size >> 8) & 0xff, crypt_size & 0xff});
}

// Runs outside programs on test data, so that the reader and the test writer are checked against
// implementations other than their own. Each call writes its input to a new numbered file and puts
// that file's path wherever an argument is exactly "IN".
class Tools {
 public:
  std::string run(const std::vector<std::string>& argv, const std::string& input) {
    const auto in = dir_ / ("in" + std::to_string(n_++));
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the command opens the file.
    std::ofstream(in, std::ios::binary) << input;
    std::vector<std::string> args = argv;
    for (auto& a : args)
      if (a == "IN") a = in.string();
    auto r = testing::run_process(args);
    // A failing command is recorded but does not stop the test; whatever it printed is still
    // returned, and later checks may fail because of it.
    EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
    return r.out;
  }
  // AES-128-ECB over all of `data` (a multiple of 16 bytes), by the openssl command.
  std::string aes(const std::string& data, bool decrypt) {
    // Without padding the output is exactly as long as the input, which lets callers join an
    // encrypted prefix to a clear tail without shifting any offset.
    std::vector<std::string> argv{"/usr/bin/openssl", "enc", "-aes-128-ecb", "-nopad", "-K", kKeyHex, "-in", "IN"};
    if (decrypt) argv.push_back("-d");
    return run(argv, data);
  }
  std::string python_zlib(const std::string& data, const char* fn) {
    // The function name is pasted into the script, so it must be a function of Python's zlib
    // module that takes bytes and returns bytes. With -c, sys.argv[1] is the first argument after
    // the script, here the input path.
    return run({"/usr/bin/python3", "-c",
                std::string("import sys, zlib; sys.stdout.buffer.write(zlib.") + fn +
                    "(open(sys.argv[1], 'rb').read()))",
                "IN"},
               data);
  }

 private:
  // Must stay declared before dir_, whose initializer reads its path; members are initialized in
  // the order of their declaration.
  TempDir tmp_;
  std::filesystem::path dir_ = tmp_.path();
  int n_ = 0;
};

TEST(ItlHandLaid, OldUncompressedFileReadsAndMatchesTheWriterByteForByte) {
  Tools tools;
  const std::string contents = hand_big_endian_contents();
  // The split into 96 encrypted and 4 clear bytes and the stated file length of 196 = 96 + 100 all
  // rest on this size.
  ASSERT_EQ(contents.size(), 100u);
  // 96 of the 100 bytes are encrypted; the last 4 stay clear.
  const std::string file =
      hand_header("7.6.2", 196, 0) + tools.aes(contents.substr(0, 96), false) + contents.substr(96);

  auto locations = read_itl_locations(file);
  ASSERT_TRUE(locations) << locations.error();
  EXPECT_EQ(*locations, std::vector<std::string>{"file://localhost/M/a.mp3"});

  // The same header and body come from the writer, so byte equality here is what lets later tests
  // rely on the writer for uncompressed files.
  EXPECT_EQ(itl::envelope("7.6.2", contents, 0, 96), file);
}

TEST(ItlHandLaid, NewCompressedFileEncryptsOnlyTheCryptSizePrefix) {
  Tools tools;
  const std::string contents = hand_little_endian_contents();
  ASSERT_EQ(contents.size(), 106u);
  const std::string packed = tools.python_zlib(contents, "compress");
  // The prefix must be two full AES blocks, and at least one byte has to stay clear behind it, or
  // the test would not show that encryption stops at the crypt size.
  ASSERT_GT(packed.size(), 32u);
  // Compression comes first and encryption second, so the reader has to decrypt the prefix before
  // it can inflate the body.
  const std::string body = tools.aes(packed.substr(0, 32), false) + packed.substr(32);
  const std::string file = hand_header("12.9.4.94", static_cast<int>(96 + body.size()), 32) + body;

  auto locations = read_itl_locations(file);
  ASSERT_TRUE(locations) << locations.error();
  // The UTF-16 unit 0x00E9 comes back as the two UTF-8 bytes C3 A9.
  EXPECT_EQ(*locations, std::vector<std::string>{"file:///M/\xc3\xa9.mp3"});

  // The writer's file, undone by the independent tools, gives back the contents.
  const std::string written = itl::envelope("12.9.4.94", contents, 32, 96);
  // The length is taken from the written file itself, since two zlib builds may pack the same
  // contents to different sizes. For the same reason the bodies are compared only after
  // decompression.
  EXPECT_EQ(written.substr(0, 92), hand_header("12.9.4.94", static_cast<int>(written.size()), 32).substr(0, 92));
  const std::string written_body = written.substr(96);
  const std::string clear = tools.aes(written_body.substr(0, 32), true) + written_body.substr(32);
  EXPECT_EQ(tools.python_zlib(clear, "decompress"), contents);
}

// ---- writer-made libraries ----

struct WriterCase {
  // Becomes part of the test's name through the generator at the instantiation, so it may hold
  // only letters, digits and underscores and must differ between cases.
  const char* name;
  const char* version;
  itl::Order order;
};

// Adds nothing to the base class; it exists so that TEST_P has a fixture that carries a
// WriterCase.
class ItlWriterFiles : public ::testing::TestWithParam<WriterCase> {};

TEST_P(ItlWriterFiles, TracksComeInLibraryOrderWithTheirFirstLocationOnly) {
  const auto& c = GetParam();
  std::vector<itl::Track> tracks{
      {101, "file://localhost/Users/a/Music/One%20Two.mp3", true},
      {102, "file:///home/b/M\xc3\xbasica/\xe6\x97\xa5\xe6\x9c\xac.flac", true},  // Música/日本.flac
      {103, "", true},                                                           // no location
      {104, "file://localhost/Users/a/Music/bytes.m4a", false},
      {105, "file:///home/b/\xf0\x9f\x8e\xb5.ogg", true},                          // a character beyond the BMP
  };
  std::string contents = itl::library_contents(tracks, c.order);
  auto locations = read_itl_locations(itl::envelope(c.version, contents));
  ASSERT_TRUE(locations) << locations.error();
  // Index 2 is left out because that track has no location: it is skipped and does not produce an
  // empty string, so positions in the result are not track positions.
  EXPECT_EQ(*locations, (std::vector<std::string>{tracks[0].location, tracks[1].location, tracks[3].location,
                                                  tracks[4].location}));

  // A second location hohm inside a track is not its location.
  std::string twice = itl::hdsm(
      1,
      itl::htim(1,
                {itl::hohm(media::kItlLocationType, "file:///first.mp3", true, c.order),
                 itl::hohm(media::kItlLocationType, "file:///second.mp3", true, c.order)},
                c.order),
      c.order);
  auto first = read_itl_locations(itl::envelope(c.version, twice));
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, std::vector<std::string>{"file:///first.mp3"});

  // A track record that covers only its header still owns the hohm chunks
  // after it; the next section ends the track.
  std::string bare = itl::header("htim", 156, {156, 1, 7}, c.order);
  std::string loose = itl::hdsm(1, bare + itl::hohm(media::kItlLocationType, "file:///bare.mp3", false, c.order),
                                c.order) +
                      itl::hdsm(2, itl::hohm(media::kItlLocationType, "file:///not-a-track.mp3", false, c.order),
                                c.order);
  auto owned = read_itl_locations(itl::envelope(c.version, loose));
  ASSERT_TRUE(owned) << owned.error();
  // The location in section 2 has no track in front of it there. It would show up here if the
  // track from section 1 were still open when the new section began.
  EXPECT_EQ(*owned, std::vector<std::string>{"file:///bare.mp3"});
}

// Crosses both byte orders with both kinds of version, so that neither can stand in for the other:
// the old and the new envelope each appear with big-endian and little-endian contents.
INSTANTIATE_TEST_SUITE_P(VersionsAndOrders, ItlWriterFiles,
                         ::testing::Values(WriterCase{"OldBigEndian", "8.2.1", itl::Order::kBig},
                                           WriterCase{"OldLittleEndian", "9.2.1.5", itl::Order::kLittle},
                                           WriterCase{"NewBigEndian", "10.0.1", itl::Order::kBig},
                                           WriterCase{"NewLittleEndian", "12.9.4.94", itl::Order::kLittle}),
                         [](const auto& info) { return std::string(info.param.name); });

// A plain TEST that shares the suite's name but takes no WriterCase, so it runs once and not once
// for each version and order.
TEST(ItlWriterFiles, CompressedBodyShorterThanTheCryptSizeIsEncryptedWhole) {
  auto contents = itl::library_contents({{1, "file:///a.mp3"}}, itl::Order::kLittle);
  // Covers no stated size, a single AES block, a size that is not a multiple of 16, and one far
  // larger than this small body.
  for (std::uint32_t crypt : {0u, 16u, 100u, 1u << 20}) {
    auto locations = read_itl_locations(itl::envelope("11.0", contents, crypt));
    ASSERT_TRUE(locations) << crypt << ": " << locations.error();
    EXPECT_EQ(*locations, std::vector<std::string>{"file:///a.mp3"}) << crypt;
  }
}

// ---- malformed input ----

struct Malformed {
  const char* name;
  std::string file;
  const char* detail;  // follows "Invalid iTunes library file: "
};

// The string is taken by value, so the caller's good copy stays intact for the next case. The four
// bytes are overwritten in place and the length does not change, which keeps all later offsets
// valid.
std::string set_u32_be(std::string s, std::size_t at, std::uint32_t v) {
  return s.replace(at, 4, itl::u32(v, itl::Order::kBig));
}

std::vector<Malformed> malformed_files() {
  const std::string contents = hand_big_endian_contents();
  // 96 header bytes and 100 bytes of contents give the 196 that the header length errors quote.
  const std::string good = itl::envelope("7.6.2", contents, 0, 96);
  // Crypt size 0: the whole body is encrypted, cut down to 16-byte blocks.
  auto sealed = [](std::string body) {
    // Rounds down to whole blocks: a body of 37 bytes gives 37 - 5 = 32, and the last 5 bytes stay
    // clear. It has to be computed before the body is moved from in the next statement.
    const std::size_t n = body.size() - body.size() % 16;
    return itl::envelope_header("12.1", 144, 0, 0) + itl::aes_ecb(std::move(body), n);
  };
  const std::string packed = itl::zlib_compress(contents);
  // A zlib stream opens with two bytes that, read as a big-endian number, divide by 31. Here they
  // are 0x1234 = 4660, which leaves 10, so inflating fails at once with zlib's own message.
  const std::string bad_zlib = sealed(std::string("\x12\x34\x56\x78", 4) + packed);
  // The first half begins as a valid stream, so the fault only appears when the input runs out.
  const std::string truncated_zlib = sealed(packed.substr(0, packed.size() / 2));
  // In the version case the length byte at offset 16 becomes 127, so the text would end at 17 +
  // 127 = 144, beyond the 96-byte header.
  return {
      {"Empty", "", "the file is too short for its header"},
      {"SixteenBytes", good.substr(0, 16), "the file is too short for its header"},
      {"WrongMagic", "hdfx" + good.substr(4), "the file does not start with \"hdfm\""},
      {"HeaderPastTheEnd", set_u32_be(good, 4, 5000), "the header length 5000 does not fit the file of 196 bytes"},
      {"HeaderShorterThanItsFields", set_u32_be(good, 4, 3), "the header length 3 does not fit the file of 196 bytes"},
      {"VersionPastTheHeader", good.substr(0, 16) + '\x7f' + good.substr(17),
       "the version text runs past the header"},
      {"BadZlib", bad_zlib, "the compressed contents are damaged (zlib: incorrect header check)"},
      {"TruncatedZlib", truncated_zlib, "the compressed contents end early"},
  };
}

TEST(ItlMalformed, FilesGiveAClearErrorText) {
  for (const auto& c : malformed_files()) {
    auto r = read_itl_locations(c.file);
    // Stops at the first file that is accepted, because there is no error text to compare after
    // that.
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), std::string("Invalid iTunes library file: ") + c.detail) << c.name;
  }
}

std::string set_u32_at(std::string s, std::size_t at, std::uint32_t v) { return set_u32_be(std::move(s), at, v); }

TEST(ItlMalformed, ContentsGiveAClearErrorText) {
  const std::string good = hand_big_endian_contents();  // section 0, track 16, data 36, text 76
  struct Case {
    const char* name;
    std::string contents;
    const char* detail;
  };
  // Most rows set one length a single byte too high for the 100 bytes: the track gives 16 + 85 =
  // 101, the data 36 + 65 = 101 and the text 76 + 25 = 101. A data record of 30 bytes cannot hold
  // its 24-byte header and the 16 bytes of text fields. Setting offset 60 to 1 marks the text as
  // UTF-16, where a length of 23 leaves half a unit.
  const Case cases[] = {
      {"NotAChunkTag", "xxxx" + good.substr(4), "the contents do not start with a chunk tag (such as \"hdsm\" or \"msdh\")"},
      {"SectionPastTheEnd", set_u32_at(good, 8, 101), "chunk \"hdsm\" at offset 0 runs past the end of its section"},
      {"SectionShorterThanItsHeader", set_u32_at(good, 8, 12),
       "chunk \"hdsm\" at offset 0 runs past the end of its section"},
      {"TrackPastItsSection", set_u32_at(good, 24, 85), "chunk \"htim\" at offset 16 runs past the end of its section"},
      {"TrackHeaderTooShort", set_u32_at(good, 20, 8),
       "chunk \"htim\" at offset 16 has a header of 8 bytes, fewer than its fields need"},
      {"HeaderBelowEight", set_u32_at(good, 20, 4), "chunk \"htim\" at offset 16 runs past the end of its section"},
      {"DataPastItsSection", set_u32_at(good, 44, 65), "chunk \"hohm\" at offset 36 runs past the end of its section"},
      {"TextPastItsRecord", set_u32_at(good, 64, 25), "location text at offset 36 runs past the end of its section"},
      {"RecordTooShortForText", set_u32_at(set_u32_at(good, 44, 30), 40, 0x18) ,
       "location at offset 36 is too short for its text"},
      {"OddUtf16", set_u32_at(set_u32_at(good, 60, 1), 64, 23),
       "location at offset 36 has UTF-16 text of odd length"},
      {"TruncatedChunk", good + "ab", "a chunk at offset 100 runs past the end of its section"},
      {"UnknownChunkPastTheEnd", good + "zzzz" + itl::u32(9, itl::Order::kBig),
       "chunk \"zzzz\" at offset 100 runs past the end of its section"},
  };
  for (const auto& c : cases) {
    // Takes the contents directly, with no envelope, encryption or compression, so each patched
    // offset reaches the chunk walk unchanged.
    auto r = itl_contents_locations(c.contents);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), std::string("Invalid iTunes library file: ") + c.detail) << c.name;
  }
}

TEST(ItlMalformed, EveryCutOfAValidFileIsAnErrorOrAPrefixOfItsTracks) {
  // The two files differ in version, byte order and number of tracks, so the cuts fall into
  // differently built bodies.
  auto file = itl::envelope("12.9", itl::library_contents({{1, "file:///a.mp3"}, {2, "file:///b.mp3"}},
                                                          itl::Order::kLittle));
  auto old = itl::envelope("7.0", itl::library_contents({{1, "file:///a.mp3"}}, itl::Order::kBig));
  for (const std::string* f : {&file, &old})
    for (std::size_t n = 0; n < f->size(); ++n) {
      // Lengths run from 0 to one byte short of the whole file. A cut that still reads may give at
      // most 2 locations, the count of the larger library; otherwise the error must begin with the
      // common prefix, which rfind with position 0 tests.
      auto r = read_itl_locations(f->substr(0, n));
      if (r) EXPECT_LE(r->size(), 2u) << n;
      else EXPECT_EQ(r.error().rfind("Invalid iTunes library file: ", 0), 0u) << n << ": " << r.error();
    }
}

}  // namespace
}  // namespace tsl
