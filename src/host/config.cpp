/*
 * Completes the default configuration with the values that depend on the build or on other fields.
 */
#include "host/config.h"

namespace tsl::host {

HostConfig build_host_config(std::span<const PageFile> page_files) {
  HostConfig config;
  config.window.title = config.identity.product_name;
#ifdef TESSALY_DEV_SERVER
  config.page_origin = "http://localhost:1420";
  config.start_url = "http://localhost:1420/";
#else
  config.page_origin = std::string(kPageScheme) + "://localhost";
  config.start_url = config.page_origin + "/index.html";
#endif
  config.grants = build_access_grants();
  // Only a view is stored, so the files must outlive the configuration.
  config.page_files = page_files;
  return config;
}

}  // namespace tsl::host
