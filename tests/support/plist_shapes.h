// Property lists of hostile shapes, an iTunes library to compare them with,
// and the true depth of a tree libplist built, measured without recursion
// (for the tests and the fuzz targets).
//
//   std::string lib = tsl::testing::library_bytes({"file:///a.mp3"}, false);
//   std::string xml = tsl::testing::nested_xml(200000);          // <array>... deep
//   std::string bin = tsl::testing::nested_binary(200000, 1);    // each array names the next
//   std::size_t d = tsl::testing::tree_depth(root);
#pragma once

#include <plist/plist.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace tsl::testing {

// A library as iTunes writes it, with these locations, one per track, as
// XML or in the binary form.
inline std::string library_bytes(const std::vector<std::string>& locations, bool binary) {
  plist_t root = plist_new_dict();
  plist_dict_set_item(root, "Major Version", plist_new_uint(1));
  plist_t tracks = plist_new_dict();
  int id = 100;
  for (const auto& location : locations) {
    plist_t track = plist_new_dict();
    plist_dict_set_item(track, "Track ID", plist_new_uint(id));
    plist_dict_set_item(track, "Name", plist_new_string("Song"));
    plist_dict_set_item(track, "Location", plist_new_string(location.c_str()));
    // Keys in descending order so that library order differs from key order.
    plist_dict_set_item(tracks, std::to_string(900 - id).c_str(), track);
    ++id;
  }
  plist_dict_set_item(root, "Tracks", tracks);
  char* text = nullptr;
  uint32_t length = 0;
  binary ? plist_to_bin(root, &text, &length) : plist_to_xml(root, &text, &length);
  std::string out(text, length);
  binary ? plist_to_bin_free(text) : plist_to_xml_free(text);
  plist_free(root);
  return out;
}


// `<plist>` holding `levels` nested arrays; `closed` false leaves them open
// (libplist then fails and frees what it built).
inline std::string nested_xml(std::size_t levels, bool closed = true) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
  out.reserve(out.size() + levels * 15 + 10);
  for (std::size_t i = 0; i < levels; ++i) out += "<array>";
  if (closed)
    for (std::size_t i = 0; i < levels; ++i) out += "</array>";
  if (closed) out += "</plist>";
  return out;
}

// A binary list of `levels` arrays, each holding `refs` references to the
// next one (the last is empty): depth `levels`, and `refs`^levels nodes once
// expanded.
inline std::string nested_binary(std::uint32_t levels, unsigned refs) {
  auto be = [](std::string& s, std::uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  std::string out = "bplist00";
  std::vector<std::uint64_t> offsets;
  for (std::uint32_t i = 0; i < levels; ++i) {
    offsets.push_back(out.size());
    if (i + 1 == levels) {
      out.push_back(static_cast<char>(0xA0));
      continue;
    }
    out.push_back(static_cast<char>(0xA0 | refs));
    for (unsigned r = 0; r < refs; ++r) be(out, i + 1, 4);
  }
  const std::uint64_t table = out.size();
  for (auto o : offsets) be(out, o, 4);
  out.append(6, '\0');
  out.push_back(4);  // offset size
  out.push_back(4);  // reference size
  be(out, levels, 8);
  be(out, 0, 8);
  be(out, table, 8);
  return out;
}

// The deepest nesting of containers under `root` (a leaf counts 1).
inline std::size_t tree_depth(plist_t root) {
  if (root == nullptr) return 0;
  std::size_t deepest = 0;
  std::vector<std::pair<plist_t, std::size_t>> stack{{root, 1}};
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    deepest = std::max(deepest, depth);
    const plist_type type = plist_get_node_type(node);
    if (type == PLIST_ARRAY) {
      for (uint32_t i = 0; i < plist_array_get_size(node); ++i)
        stack.push_back({plist_array_get_item(node, i), depth + 1});
    } else if (type == PLIST_DICT) {
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      for (;;) {
        plist_t item = nullptr;
        plist_dict_next_item(node, it, nullptr, &item);
        if (item == nullptr) break;
        stack.push_back({item, depth + 1});
      }
      std::free(it);
    }
  }
  return deepest;
}

}  // namespace tsl::testing
