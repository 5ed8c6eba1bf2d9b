#include "host/media_server.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "fs/lossy_names.h"

namespace tsl::host {

namespace {

Result<std::string> random_token() {
  std::array<unsigned char, 16> bytes{};
  if (getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
    return Err("cannot draw the media server's token");
  std::string hex;
  for (unsigned char b : bytes) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  return hex;
}

// Compares in time independent of where the texts first differ.
bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

void refuse(SoupServerMessage* msg, guint status) {
  soup_server_message_set_status(msg, status, nullptr);
  soup_message_headers_set_content_length(soup_server_message_get_response_headers(msg), 0);
}

// The decoded absolute path after "/TOKEN/", or none.
std::optional<std::string> file_path(const char* raw_path, std::string_view token) {
  std::string_view path = raw_path ? raw_path : "";
  if (path.size() < token.size() + 2 || path[0] != '/' || path[token.size() + 1] != '/') return std::nullopt;
  if (!same_secret(path.substr(1, token.size()), token)) return std::nullopt;
  std::string encoded(path.substr(token.size() + 2));
  // NULL when an escaped NUL or a bad escape is present.
  std::unique_ptr<char, decltype(&g_free)> decoded(g_uri_unescape_string(encoded.c_str(), nullptr), g_free);
  if (!decoded || decoded.get()[0] != '/') return std::nullopt;
  return std::string(decoded.get());
}

std::string content_type(const std::string& path, GBytes* bytes) {
  gsize size = 0;
  const auto* data = static_cast<const guchar*>(g_bytes_get_data(bytes, &size));
  gboolean uncertain = FALSE;
  char* type = g_content_type_guess(path.c_str(), data, std::min<gsize>(size, 4096), &uncertain);
  char* mime = type ? g_content_type_get_mime_type(type) : nullptr;
  std::string result = mime ? mime : "application/octet-stream";
  g_free(mime);
  g_free(type);
  return result;
}

// A read descriptor of `path` when it names a regular file (through any
// links), else -1. Opening a device node or a FIFO can act on it (a FIFO's
// writer is let go, a device's driver runs), so the path is first opened
// with O_PATH, which reaches only the name, and checked; then that same
// inode, not the path again, is opened for reading.
int open_regular_file(const std::string& path, struct stat& st) {
  int handle = open(path.c_str(), O_PATH | O_CLOEXEC);
  if (handle < 0) return -1;
  int fd = -1;
  if (fstat(handle, &st) == 0 && S_ISREG(st.st_mode)) {
    std::string self = "/proc/self/fd/" + std::to_string(handle);
    fd = open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  }
  close(handle);
  return fd;
}

}  // namespace

MediaServer::~MediaServer() {
  if (server_) g_object_unref(server_);
}

Status MediaServer::start() {
  auto token = random_token();
  if (!token) return token.err();
  token_ = *token;
  server_ = soup_server_new("server-header", nullptr, nullptr);
  GError* error = nullptr;
  if (!soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    std::string text = error ? error->message : "unknown error";
    g_clear_error(&error);
    return Err("cannot start the media server: " + text);
  }
  GSList* uris = soup_server_get_uris(server_);
  int port = uris ? g_uri_get_port(static_cast<GUri*>(uris->data)) : -1;
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  if (port <= 0) return Err("cannot start the media server: no port");
  host_ = "127.0.0.1:" + std::to_string(port);
  asset_base_ = "http://" + host_ + "/" + token_ + "/";
  soup_server_add_handler(server_, nullptr, &MediaServer::handle, this, nullptr);
  return ok_status();
}

void MediaServer::handle(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer self) {
  static_cast<MediaServer*>(self)->answer(msg);
}

void MediaServer::answer(SoupServerMessage* msg) {
  SoupMessageHeaders* request = soup_server_message_get_request_headers(msg);
  SoupMessageHeaders* response = soup_server_message_get_response_headers(msg);
  const std::string_view method = soup_server_message_get_method(msg);
  const bool head = method == "HEAD";
  if (method != "GET" && !head) {
    soup_message_headers_replace(response, "Allow", "GET, HEAD");
    return refuse(msg, SOUP_STATUS_METHOD_NOT_ALLOWED);
  }
  const char* host = soup_message_headers_get_one(request, "Host");
  if (host == nullptr || host_ != host) return refuse(msg, SOUP_STATUS_FORBIDDEN);
  auto text = file_path(g_uri_get_path(soup_server_message_get_uri(msg)), token_);
  if (!text) return refuse(msg, SOUP_STATUS_NOT_FOUND);
  // The page's path is text (fs/lossy_names.h); the file is the one on disk.
  auto path = safe_fs::resolve_lossy_path(*text);
  if (!path) return refuse(msg, SOUP_STATUS_NOT_FOUND);

  struct stat st{};
  int fd = open_regular_file(*path, st);
  if (fd < 0) return refuse(msg, SOUP_STATUS_NOT_FOUND);
  GBytes* bytes = nullptr;
  if (st.st_size == 0) {
    bytes = g_bytes_new(nullptr, 0);
  } else {
    GMappedFile* mapped = g_mapped_file_new_from_fd(fd, FALSE, nullptr);
    if (mapped) {
      bytes = g_mapped_file_get_bytes(mapped);
      g_mapped_file_unref(mapped);
    }
  }
  close(fd);
  if (bytes == nullptr) return refuse(msg, SOUP_STATUS_NOT_FOUND);

  const goffset total = static_cast<goffset>(g_bytes_get_size(bytes));
  soup_message_headers_replace(response, "Content-Type", content_type(*path, bytes).c_str());
  soup_message_headers_replace(response, "Accept-Ranges", "bytes");
  soup_message_headers_replace(response, "Cache-Control", "no-cache");
  soup_message_headers_replace(response, "Access-Control-Allow-Origin", page_origin_.c_str());
  soup_message_headers_replace(response, "Access-Control-Expose-Headers",
                               "Content-Range, Content-Length, Accept-Ranges");

  goffset start = 0, end = total - 1;
  guint status = SOUP_STATUS_OK;
  if (soup_message_headers_get_one(request, "Range") != nullptr) {
    SoupRange* ranges = nullptr;
    int count = 0;
    bool satisfiable = false;
    if (soup_message_headers_get_ranges(request, total, &ranges, &count)) {
      if (count == 1) {
        // Clamp to the file, whatever the parser left open or beyond the end.
        start = ranges[0].start;
        end = ranges[0].end < 0 || ranges[0].end >= total ? total - 1 : ranges[0].end;
        satisfiable = start >= 0 && start < total && start <= end;
        status = SOUP_STATUS_PARTIAL_CONTENT;
      } else {
        satisfiable = true;  // several ranges: the whole file
      }
      soup_message_headers_free_ranges(request, ranges);
    }
    if (!satisfiable) {
      // Beyond the end, or not a byte range at all.
      g_bytes_unref(bytes);
      soup_message_headers_replace(response, "Content-Range", ("bytes */" + std::to_string(total)).c_str());
      return refuse(msg, SOUP_STATUS_REQUESTED_RANGE_NOT_SATISFIABLE);
    }
  }
  if (status == SOUP_STATUS_PARTIAL_CONTENT)
    soup_message_headers_set_content_range(response, start, end, total);
  else
    // libsoup would otherwise turn a whole answer to a ranged request into
    // ranges of its own, against the length set here.
    soup_message_headers_remove(request, "Range");
  const goffset length = total == 0 ? 0 : end - start + 1;
  soup_server_message_set_status(msg, status, nullptr);
  soup_message_headers_set_content_length(response, length);
  if (!head && length > 0) {
    GBytes* part = g_bytes_new_from_bytes(bytes, static_cast<gsize>(start), static_cast<gsize>(length));
    soup_message_body_append_bytes(soup_server_message_get_response_body(msg), part);
    g_bytes_unref(part);
  }
  g_bytes_unref(bytes);
}

}  // namespace tsl::host
