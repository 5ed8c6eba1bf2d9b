#include "commands/preview/path_list.h"

namespace tsl {

PathList::PathList(std::vector<std::string> paths) {
  std::size_t bytes = 0;
  for (const std::string& path : paths) bytes += path.size();
  reserve(paths.size(), bytes);
  for (std::string& path : paths) {
    push_back(path);
    std::string().swap(path);
  }
}

void PathList::reserve(std::size_t count, std::size_t bytes) {
  ends_.reserve(count);
  text_.reserve(bytes + count);
}

void PathList::push_back(std::string_view path) {
  text_.append(path);
  ends_.push_back(text_.size());
  text_.push_back('\0');
}

std::vector<std::string_view> PathList::views(std::size_t begin, std::size_t end) const {
  std::vector<std::string_view> out;
  out.reserve(end - begin);
  for (std::size_t k = begin; k < end; ++k) out.push_back((*this)[k]);
  return out;
}

}  // namespace tsl
