// Property lists of hostile shapes, and the true depth of a tree libplist
// built, measured without recursion (for the tests and the fuzz targets).
//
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
