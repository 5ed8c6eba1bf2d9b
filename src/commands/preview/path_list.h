// The paths of one preview call, held once: one text with each path
// followed by a NUL byte (so that a path can be handed to the system as it
// lies), and where each ends.
//
//   PathList paths;
//   paths.reserve(2, 20);
//   paths.push_back("/pics/a.jpg");
//   paths[0]            -> "/pics/a.jpg"
//   paths.views(0, 1)   -> {"/pics/a.jpg"}
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tsl {

class PathList {
 public:
  PathList() = default;
  explicit PathList(std::vector<std::string> paths);  // frees each path as it is taken
  // Room for `count` paths of `bytes` bytes in all.
  void reserve(std::size_t count, std::size_t bytes);
  void push_back(std::string_view path);
  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  std::string_view operator[](std::size_t k) const {
    std::size_t begin = k == 0 ? 0 : ends_[k - 1] + 1;
    return std::string_view(text_).substr(begin, ends_[k] - begin);
  }
  // Paths [begin, end) as views.
  std::vector<std::string_view> views(std::size_t begin, std::size_t end) const;
  // The bytes of all the paths.
  std::size_t bytes() const { return text_.size() - ends_.size(); }

 private:
  std::string text_;
  std::vector<std::size_t> ends_;
};

}  // namespace tsl
