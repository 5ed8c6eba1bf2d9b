// MediaServer: local files for the page, over loopback HTTP.
//
// The web view's media elements play only from http(s), so local files (the
// page's local_file_url) are served by a libsoup server on 127.0.0.1 at a
// random port, under a random per-launch token:
//
//   http://127.0.0.1:PORT/TOKEN/<the absolute path, percent-encoded whole>
//
// The asset scope allows every path. Rules of an answer:
//  * GET and HEAD only (405 otherwise); the Host header must be exactly
//    127.0.0.1:PORT (403 otherwise); the first path segment must be the
//    token (404 otherwise); the rest must decode to an absolute path of a
//    regular, readable file (404 otherwise); nothing else behind the path
//    (a device node, a FIFO) is ever opened. The path is the page's text,
//    resolved to the entry on disk first (fs/lossy_names.h); a text that
//    names no single entry is 404.
//  * One byte range ("Range: bytes=..") gives 206 with Content-Range; a range
//    beyond the end gives 416; several ranges give the whole file (200).
//  * Content-Type is recognised from the file; Access-Control-Allow-Origin
//    names the page's origin and Content-Range is exposed to its scripts.
//
// Runs on the main thread's loop; start() once, on the main thread.
#pragma once

#include <libsoup/soup.h>

#include <string>

#include "lib/result.h"

namespace tsl::host {

class MediaServer {
 public:
  explicit MediaServer(std::string page_origin) : page_origin_(std::move(page_origin)) {}
  ~MediaServer();
  MediaServer(const MediaServer&) = delete;
  MediaServer& operator=(const MediaServer&) = delete;

  // Listens on 127.0.0.1 at a free port and draws the token.
  Status start();

  // "http://127.0.0.1:PORT/TOKEN/"; valid after start().
  const std::string& asset_base() const { return asset_base_; }

 private:
  static void handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self);
  void answer(SoupServerMessage* msg);

  std::string page_origin_;
  SoupServer* server_ = nullptr;
  std::string token_;
  std::string host_;  // "127.0.0.1:PORT"
  std::string asset_base_;
};

}  // namespace tsl::host
