// Fuzzes the .itl library reader: any bytes must give locations or an error
// text starting "Invalid iTunes library file: ", never a crash or a read
// outside the input.
//
// The first byte picks how the rest reaches the reader:
//   0  as a whole file;
//   1  as decrypted contents (the chunk walker alone);
//   2  as contents inside a valid old envelope (encrypted);
//   3  as contents inside a valid new envelope (compressed, then encrypted);
//   4  as patches (offset, byte pairs) to a valid library of three tracks,
//      wrapped in a new envelope: reaches the deep paths with damaged
//      lengths at once.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "media/itl_library.h"
#include "support/itl_writer.h"

namespace {

namespace itl = tsl::testing::itl;

void check(const tsl::Result<std::vector<std::string>>& r) {
  if (!r && r.error().rfind("Invalid iTunes library file: ", 0) != 0) std::abort();
}

const std::string& valid_contents() {
  static const std::string contents = itl::library_contents(
      {{1, "file://localhost/Music/a%20b.mp3", true}, {2, "file:///M/c.flac", false}, {3, "", true}},
      itl::Order::kLittle);
  return contents;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 5) {
    case 0:
      check(tsl::media::read_itl_locations(rest));
      break;
    case 1:
      check(tsl::media::itl_contents_locations(rest));
      break;
    case 2:
      check(tsl::media::read_itl_locations(itl::envelope("8.0", rest)));
      break;
    case 3:
      check(tsl::media::read_itl_locations(itl::envelope("12.0", rest, 64)));
      break;
    default: {
      std::string contents = valid_contents();
      for (std::size_t i = 0; i + 2 < rest.size(); i += 3) {
        const std::size_t at = (static_cast<unsigned char>(rest[i]) << 8 | static_cast<unsigned char>(rest[i + 1]));
        contents[at % contents.size()] = rest[i + 2];
      }
      check(tsl::media::read_itl_locations(itl::envelope("12.0", contents)));
    }
  }
  return 0;
}
