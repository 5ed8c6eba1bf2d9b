#include "host/run.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include "host/config.h"
#include "host/main_window.h"
#include "host/media_server.h"
#include "host/page_events.h"
#include "app/app_commands.h"
#include "app/startup.h"

namespace tsl::host {

namespace {

constexpr size_t kConfigThreadStack = 8 * 1024 * 1024;

struct Host {
  HostConfig config;
  std::shared_ptr<PageEvents> events = std::make_shared<PageEvents>();
  std::unique_ptr<App> app;
  std::unique_ptr<MediaServer> media;
  std::unique_ptr<MainWindow> window;
};

[[noreturn]] void end_process(int status) {
  std::fflush(nullptr);
  _exit(status);
}

[[noreturn]] void fail_start(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  end_process(101);
}

struct ConfigJob {
  std::optional<HostConfig> config;
};

void* build_config(void* data) {
  auto* job = static_cast<ConfigJob*>(data);
  try {
    job->config = build_host_config(embedded_page_files());
  } catch (...) {
    job->config.reset();
  }
  return nullptr;
}

HostConfig build_config_on_own_thread() {
  pthread_attr_t attr;
  pthread_t thread;
  ConfigJob job;
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, kConfigThreadStack) != 0 ||
      pthread_create(&thread, &attr, &build_config, &job) != 0)
    fail_start("unable to create thread with 8MiB stack");
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  if (!job.config) fail_start("the application context failed during its creation");
  return std::move(*job.config);
}

std::optional<std::filesystem::path> data_dir_override() {
#ifdef TESSALY_E2E
  // Test builds only: a data folder of the test's choosing.
  if (const char* dir = std::getenv("TESSALY_DATA_DIR"); dir != nullptr && *dir != '\0') return dir;
#endif
  return std::nullopt;
}

void on_activate(GtkApplication* application, gpointer data) {
  Host& host = *static_cast<Host*>(data);
  if (host.window) return;
  host.window = std::make_unique<MainWindow>(application, host.config, *host.app, *host.events,
                                             host.media->asset_base());
  if (auto status = setup_app(*host.app, data_dir_override()); !status)
    fail_start("Failed to setup app: error encountered during setup hook: " + status.error());
}

// SIGTERM (a session's logout, a plain kill), SIGINT and SIGHUP end the
// program as its close button does: the window closes, the loop ends and
// the run closes normally.
gboolean on_end_signal(gpointer data) {
  Host& host = *static_cast<Host*>(data);
  if (host.window)
    gtk_window_close(host.window->window());
  else
    g_application_quit(g_application_get_default());
  return G_SOURCE_CONTINUE;
}

// Without a GPU render node, GL is Mesa's software rasterizer (llvmpipe),
// Xvfb's among them. There the page paints on the CPU with Skia itself
// rather than through GL emulated on the CPU, and llvmpipe runs no
// rasterizer threads of its own: Debian 12's llvmpipe crashed the page's
// process now and then when a thread of the page checked a scene's resource
// list while a rasterizer thread freed that list at the end of the scene.
// Set before any thread starts (the page's process inherits them); values
// the user set are kept.
void use_software_painting_without_gpu() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error))
    if (entry.path().filename().string().starts_with("renderD")) return;
  g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
  g_setenv("LP_NUM_THREADS", "0", FALSE);
}

}  // namespace

void run() {
  use_software_painting_without_gpu();
  // The host is never torn down: the process ends with _exit.
  auto* host = new Host{build_config_on_own_thread()};
  host->app = std::make_unique<App>(host->events, app_commands());
  // One name for the program everywhere: the X11 window class and the
  // Wayland app id (which launchers match with com.tsl.app.desktop), and
  // whatever folder a library names after the program.
  g_set_prgname(host->config.identity.identifier.c_str());
  if (!gtk_init_check(nullptr, nullptr)) fail_start("Failed to setup app: cannot open the display");
  gdk_set_program_class(host->config.identity.identifier.c_str());  // after the toolkit has set its own
  host->media = std::make_unique<MediaServer>(host->config.page_origin);
  if (auto status = host->media->start(); !status) fail_start(status.error());

  // No application id: the program takes no single-instance lock and offers
  // nothing on the session bus, so it does not register there (a round trip
  // to the bus before the window could be made). The window's class and
  // Wayland app id come from the program name set above.
  GtkApplication* application = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
  g_signal_connect(application, "activate", G_CALLBACK(on_activate), host);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal, on_end_signal, host);
  const int status = g_application_run(G_APPLICATION(application), 0, nullptr);
  if (status == 0) close_app(*host->app);
  end_process(status == 0 ? 0 : 101);
}

}  // namespace tsl::host
