// The page's files, carried in the program.
//
// The page build (ui/dist) is packed at build time by tsl-embed into a table
// sorted by path, every file one Brotli stream. A request unpacks its file:
//
//   if (auto file = find_page_file(embedded_page_files(), "/"))           // "/" names index.html
//     serve(file->bytes, content_type_for(file->path));
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tsl::host {

struct PageFile {
  std::string_view path;                  // begins with "/", '/' between folders
  std::span<const unsigned char> packed;  // one Brotli stream
  std::size_t unpacked_size;
};

// The generated table, sorted by path.
std::span<const PageFile> embedded_page_files();

struct UnpackedFile {
  std::string_view path;
  std::string bytes;
};

// The file of `files` at `path` (exact match once rooted at "/"; "/" and "" name
// "/index.html"), unpacked; none when the table has no such path or its
// stream does not unpack to the recorded size.
std::optional<UnpackedFile> find_page_file(std::span<const PageFile> files, std::string_view path);

// The content type the page's files are served with, by extension:
// "text/html", "text/javascript", "text/css", "image/png", ...;
// "application/octet-stream" for anything unknown.
std::string_view content_type_for(std::string_view path);

}  // namespace tsl::host
