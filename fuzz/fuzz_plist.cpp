// Fuzzes the XML library reader with property lists of any shape, XML or
// binary: any bytes must give locations or one of the reader's error texts,
// never a crash, and where the bounds let a list through, the tree libplist
// builds is never deeper than the bound's count of it.
//
// The first byte picks how the rest reaches the reader:
//   0  as the whole file;
//   1  as patches (offset, byte pairs) to an XML library of three tracks;
//   2  as patches to the same library in the binary form.
#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "media/itunes_library.h"
#include "media/plist_bounds.h"
#include "support/plist_shapes.h"

namespace {

using namespace tsl;

void check(std::string_view bytes) {
  auto locations = media::read_itunes_xml_locations(bytes);
  if (!locations) {
    const std::string& e = locations.error();
    if (e != media::kUnparsableText && e != media::kPlistTooDeepText && e != media::kPlistTooLargeText &&
        e != "The property list has no \"Tracks\" dictionary")
      std::abort();
  }
  auto reach = media::plist_reach(bytes);
  if (!reach) return;
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  const std::size_t depth = testing::tree_depth(root);
  plist_free(root);
  if (depth > reach->depth || reach->depth > media::kMaxPlistDepth) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 3 == 0) {
    check(rest);
    return 0;
  }
  static const std::vector<std::string> locations = {"file://localhost/M/a%20b.mp3", "file:///M/c.flac", "/M/d.mp3"};
  static const std::string xml = testing::library_bytes(locations, false),
                           binary = testing::library_bytes(locations, true);
  std::string bytes = data[0] % 3 == 1 ? xml : binary;
  for (std::size_t i = 0; i + 2 < rest.size(); i += 3) {
    const std::size_t at = (static_cast<unsigned char>(rest[i]) << 8 | static_cast<unsigned char>(rest[i + 1]));
    bytes[at % bytes.size()] = rest[i + 2];
  }
  check(bytes);
  return 0;
}
