/*
 * Finds a request path in the sorted table by binary search and unpacks the match into a fresh
 * string; a separate lookup picks the content type from the path's ending.
 */
#include "host/page_files.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace tsl::host {

std::optional<UnpackedFile> find_page_file(std::span<const PageFile> files, std::string_view path) {
  std::string rooted;
  if (path.empty() || path.front() != '/') rooted.push_back('/');
  rooted.append(path);
  if (rooted == "/") rooted = "/index.html";
  auto it = std::lower_bound(files.begin(), files.end(), rooted,
                             [](const PageFile& f, const std::string& p) { return f.path < p; });
  // lower_bound yields the first path not less than the wanted one, so a miss can land on a
  // neighbour: "/b.js" may stop at "/c.js".
  if (it == files.end() || it->path != rooted) return std::nullopt;
  std::string bytes(it->unpacked_size, '\0');
  size_t size = bytes.size();
  // size goes in as the buffer's capacity and comes out as the bytes written, so a stream shorter
  // than recorded fails the second test.
  if (BrotliDecoderDecompress(it->packed.size(), it->packed.data(), &size,
                              reinterpret_cast<uint8_t*>(bytes.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
      size != it->unpacked_size)
    return std::nullopt;
  return UnpackedFile{it->path, std::move(bytes)};
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".jpg", "image/jpeg"},
      {".webp", "image/webp"},
      {".json", "application/json"},
      {".woff2", "font/woff2"},
      {".wasm", "application/wasm"},
  }};
  // The match is case-sensitive: "/A.PNG" falls through to the default.
  for (auto [ext, type] : kTypes)
    if (path.size() >= ext.size() && path.substr(path.size() - ext.size()) == ext) return type;
  return "application/octet-stream";
}

}  // namespace tsl::host
