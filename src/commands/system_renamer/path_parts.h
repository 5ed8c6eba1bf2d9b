// Path text for the rename batch: the few readings of a path's text that the
// batch needs, without touching the file system. POSIX style: only "/"
// separates.
//
//   components("/photos//2024/")   -> {"/", "photos", "2024"}
//   parent("/photos/a.jpg")        -> "/photos"      parent("a.jpg") -> ""
//   join("/photos", "b.jpg")       -> "/photos/b.jpg"
//   split_name("IMG.tar.gz")       -> stem "IMG.tar", extension "gz"
//
// Rules: a leading "/" is the root component; repeated and trailing
// separators add nothing; "." counts only as the very first component of a
// relative path; ".." is a component of its own. A single relative name has
// the empty parent; the root and the empty path have none.
//
// All functions are pure and thread-safe; returned views point into the
// argument.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tsl::rename_path {

std::vector<std::string_view> components(std::string_view path);

// The number of components (the depth used by the processing order).
inline std::size_t depth(std::string_view path) { return components(path).size(); }

// True iff both texts have the same components.
bool same_components(std::string_view a, std::string_view b);

// The parent's text, or none for the root or the empty path.
std::optional<std::string_view> parent(std::string_view path);

// `base` joined with `name` by one separator ("" joined with x is x).
std::string join(std::string_view base, std::string_view name);

// Stem and extension of a file name split at its last dot. A name whose last
// dot is its first character has no extension; "a." has the empty one; "",
// "." and ".." have neither stem nor extension.
struct NameParts {
  std::optional<std::string_view> stem;
  std::optional<std::string_view> extension;
};
NameParts split_name(std::string_view name);

// The final name of a path (its last component when that is a name).
std::optional<std::string_view> file_name(std::string_view path);

}  // namespace tsl::rename_path
