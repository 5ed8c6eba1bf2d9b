// The application's built-in configuration: identity, the one window
// "main", where its page comes from, and the access grants. Built once per
// start on the configuration thread, read-only afterwards.
#pragma once

#include <span>
#include <string>

#include "host/access_grants.h"
#include "host/page_files.h"

namespace tsl::host {

struct Identity {
  std::string product_name = "Tessaly";
  std::string version = "3.0.0";  // what the page is told as the application version
  std::string identifier = "com.tsl.app";
};

struct WindowConfig {
  std::string label = "main";
  std::string title = "Tessaly";
  int width = 1040;  // the restored inner size
  int height = 660;
  // The smallest inner size, at which every control of every screen is in
  // sight (the page's layout is made to fit it); the window manager keeps
  // the window from being made smaller.
  int min_width = 960;
  int min_height = 640;
  bool maximized = true;
  bool decorated = false;
  bool resizable = true;
};

struct HostConfig {
  Identity identity;
  WindowConfig window;
  std::string page_origin;  // "tsl://localhost", or the dev server's
  std::string start_url;    // the window's start page
  AccessGrants grants;
  std::span<const PageFile> page_files;
};

// The configuration, with the page served from `page_files` (or, in a build
// with TESSALY_DEV_SERVER, from http://localhost:1420).
HostConfig build_host_config(std::span<const PageFile> page_files);

// The custom scheme of the page's origin.
inline constexpr std::string_view kPageScheme = "tsl";

}  // namespace tsl::host
