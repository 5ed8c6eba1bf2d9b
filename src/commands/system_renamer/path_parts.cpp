/*
 * Cuts path text into components and answers questions about parents, final names and equality
 * from that list, while joining and name splitting work on the text directly. Components are views
 * into the caller's buffer, not copies, which lets the parent lookup find where the last one
 * starts by subtracting pointers.
 */
#include "commands/system_renamer/path_parts.h"

namespace tsl::rename_path {

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  if (!path.empty() && path[0] == '/') {
    out.push_back(path.substr(0, 1));
    i = 1;
  }
  // True only for a relative path that has yielded nothing yet: "./a" gives ".", "a", but "a/./b"
  // gives "a", "b" and "/./a" gives "/", "a".
  bool first = out.empty();
  while (i < path.size()) {
    std::size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(i, end - i);
    if (!part.empty() && (part != "." || first)) out.push_back(part);
    if (!part.empty()) first = false;
    i = end + 1;
  }
  return out;
}

bool same_components(std::string_view a, std::string_view b) {
  // Equal texts skip building the lists. Otherwise "a//b" matches "a/b", but "./a" differs from
  // "a".
  if (a == b) return true;
  return components(a) == components(b);
}

std::optional<std::string_view> parent(std::string_view path) {
  auto parts = components(path);
  if (parts.empty() || (parts.size() == 1 && parts[0] == "/")) return std::nullopt;
  if (parts.size() == 1) return std::string_view{};
  // The text up to the start of the last component, less trailing
  // separators and "." components (the root itself stays).
  std::size_t end = static_cast<std::size_t>(parts.back().data() - path.data());
  std::string_view head = path.substr(0, end);
  // Repeats because removing a "." can expose another separator: for "/a/./b" the head goes
  // "/a/./", "/a/.", "/a/", "/a". The size checks keep "/" whole, so "/b" gives "/".
  for (;;) {
    while (head.size() > 1 && head.back() == '/') head.remove_suffix(1);
    if (head.size() >= 2 && head.substr(head.size() - 2) == "/.") {
      head.remove_suffix(1);
      continue;
    }
    if (head == "." && parts.front() != ".") head = {};
    break;
  }
  return head;
}

std::string join(std::string_view base, std::string_view name) {
  std::string out(base);
  // A base of "/" already ends in a separator, so "/" and "a" give "/a".
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

NameParts split_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return {};
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {name, std::nullopt};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

std::optional<std::string_view> file_name(std::string_view path) {
  auto parts = components(path);
  if (parts.empty()) return std::nullopt;
  std::string_view last = parts.back();
  // Inner "." components are already dropped, so "a/." yields "a", while "a/.." yields none.
  if (last == "/" || last == "." || last == "..") return std::nullopt;
  return last;
}

}  // namespace tsl::rename_path
