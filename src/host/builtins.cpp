/*
 * Carries out the operations that the page calls by "plugin:" names, chosen by a chain of string
 * comparisons in Builtins::run(). Arguments are read through an Invocation, and a failed read
 * rejects the call before the operation has any effect. Most branches answer at once; the file
 * picker hands its call to a GTK response handler, which answers later. Apart from the opener's
 * URL scope, no grant is looked up here, so the caller must have checked the operation first.
 */
#include "host/builtins.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lib/dispatcher.h"

namespace tsl::host {

// Extensions come without the leading dot, which add_filters() puts in front; the single entry "*"
// stands for every file.
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

// Each option may be missing. open_picker() then takes false for the two flags, picks a title to
// suit the mode, and sets no start path or filter.
struct OpenDialogOptions {
  std::optional<bool> multiple;
  std::optional<bool> directory;
  std::optional<std::string> title;
  std::optional<std::string> default_path;
  std::optional<std::vector<FileFilter>> filters;
};

}  // namespace tsl::host

// A specialisation has to be declared in a namespace that encloses its template, hence the break
// in tsl::host, and before the first use that would instantiate it.
template <>
struct tsl::de::Record<tsl::host::FileFilter> {
  static constexpr std::string_view name = "DialogFilter";
  static inline const auto fields = std::make_tuple(required("name", &tsl::host::FileFilter::name),
                                                    required("extensions", &tsl::host::FileFilter::extensions));
};

template <>
struct tsl::de::Record<tsl::host::OpenDialogOptions> {
  using O = tsl::host::OpenDialogOptions;
  static constexpr std::string_view name = "OpenDialogOptions";
  // The quoted names are the JSON keys, so the page's "defaultPath" fills default_path.
  static inline const auto fields =
      std::make_tuple(optional("multiple", &O::multiple), optional("directory", &O::directory),
                      optional("title", &O::title), optional("defaultPath", &O::default_path),
                      optional("filters", &O::filters));
};

namespace tsl::host {

namespace {

// Asks the window for its state instead of keeping a flag, so it stays right when the user or the
// window manager has changed it.
void toggle_maximize(GtkWindow* window) {
  if (gtk_window_is_maximized(window))
    gtk_window_unmaximize(window);
  else
    gtk_window_maximize(window);
}

// The scope is checked before the launch, so a refused URL never reaches the desktop's handler.
// Success is answered with null.
Result<Json> open_url(const AccessGrants& grants, const std::string& url) {
  if (!grants.opener_allows(url)) return Err("Not allowed to open url " + url);
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    // The message belongs to the GError, so it is copied before g_clear_error() frees it.
    std::string text = error ? error->message : "unknown error";
    g_clear_error(&error);
    return Err(text);
  }
  return Json(nullptr);
}

Result<Json> resolve_directory(const std::string& directory) {
  if (directory != "home") return Err("Unsupported directory " + directory);
  const char* home = g_get_home_dir();
  if (home == nullptr || *home == '\0') return Err("unknown path");
  return Json(home);
}

// An absolute part replaces everything before it: "/a" and "b" give "/a/b", but "/a" and "/b" give
// "/b". Nothing is normalised, so ".." stays in the result, and an empty list gives an empty
// string.
Json join_paths(const std::vector<std::string>& parts) {
  std::filesystem::path joined;
  for (const auto& part : parts) joined /= part;
  return Json(joined.string());
}

// The chooser stays alive until its response; then it answers the call.
struct PickerRun {
  // The reference returned when the chooser was created; on_picker_response() gives it up.
  GtkFileChooserNative* dialog;
  PageCallPtr call;
  bool multiple;
};

void on_picker_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Takes back the PickerRun that open_picker() allocated, so it is freed on return. This relies
  // on the handler running once per chooser.
  std::unique_ptr<PickerRun> run(static_cast<PickerRun*>(data));
  // Stays null unless the user accepts: cancelling or closing the chooser resolves the call and is
  // not an error.
  Json answer = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    Json paths = Json::array();
    // The JSON array stores its own copy of each name, which is why the list and its strings can
    // be freed right after the loop.
    for (GSList* n = names; n; n = n->next) paths.push_back(static_cast<const char*>(n->data));
    g_slist_free_full(names, g_free);
    // The answer's shape follows the option and not the number of files: one chosen file "/a" is
    // answered as ["/a"] with multiple set, and as "/a" without.
    if (run->multiple)
      answer = std::move(paths);
    else if (!paths.empty())
      answer = paths[0];
  }
  run->call->resolve(answer);
  g_object_unref(run->dialog);
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) {
      if (ext == "*") {
        gtk_file_filter_add_pattern(filter, "*");
        continue;
      }
      // Patterns are case-sensitive: offer both common spellings.
      std::string lower = ext, upper = ext;
      // "Png" yields "*.png" and "*.PNG", though not "*.Png". An extension without letters, such
      // as "7", is the same both ways and is added once.
      for (auto& c : lower) c = g_ascii_tolower(c);
      for (auto& c : upper) c = g_ascii_toupper(c);
      gtk_file_filter_add_pattern(filter, ("*." + lower).c_str());
      if (upper != lower) gtk_file_filter_add_pattern(filter, ("*." + upper).c_str());
    }
    // The chooser takes over the new filter's floating reference, so there is nothing to release
    // here.
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

}  // namespace

std::string unsupported_text(std::string_view operation) {
  return "Operation " + std::string(operation) + " is not supported by this host";
}

// Shows the chooser without blocking and leaves the answer to on_picker_response(). An absent
// options argument counts as one with every field unset.
void Builtins::open_picker(std::string_view operation, const Json& args, PageCallPtr call) {
  Invocation inv(app_, operation, args);
  auto options = inv.arg<std::optional<OpenDialogOptions>>("options");
  if (!options) return call->reject(options.error());
  // Looked at only after the options were read, so a call with bad options is rejected and uses up
  // no queued answer.
  if (!picker_answers_.empty()) {
    Json answer = std::move(picker_answers_.front());
    picker_answers_.pop_front();
    return call->resolve(answer);
  }
  const OpenDialogOptions o = options->value_or(OpenDialogOptions{});
  const bool directory = o.directory.value_or(false);
  const bool multiple = o.multiple.value_or(false);
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      o.title ? o.title->c_str() : (directory ? "Select Folder" : "Open File"), window_,
      directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
      directory ? "_Select" : "_Open", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  // The answer consists of file names, which only local files have.
  gtk_file_chooser_set_local_only(chooser, TRUE);
  // An existing folder is opened as the start folder; any other path is passed on as the file to
  // preselect.
  if (o.default_path) {
    if (g_file_test(o.default_path->c_str(), G_FILE_TEST_IS_DIR))
      gtk_file_chooser_set_current_folder(chooser, o.default_path->c_str());
    else
      gtk_file_chooser_set_filename(chooser, o.default_path->c_str());
  }
  if (o.filters) add_filters(chooser, *o.filters);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  // From here the signal handler owns both the run and the call, so this function can no longer
  // answer.
  auto* run = new PickerRun{dialog, std::move(call), multiple};
  g_signal_connect(dialog, "response", G_CALLBACK(on_picker_response), run);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// Each branch must answer the call or pass it on, and then return; a name that no branch takes
// ends at the unsupported text.
void Builtins::run(std::string_view operation, const Json& args, PageCallPtr call) {
  const std::string_view op = operation;
  Invocation inv(app_, operation, args);
  // Holds `call` by reference, so it may be used only within this function and before the call is
  // moved away.
  auto answer = [&](Result<Json> r) { r ? call->resolve(*r) : call->reject(r.error()); };

  if (op == "plugin:window|minimize") {
    gtk_window_iconify(window_);
    return call->resolve(nullptr);
  }
  if (op == "plugin:window|toggle_maximize" || op == "plugin:window|internal_toggle_maximize") {
    toggle_maximize(window_);
    return call->resolve(nullptr);
  }
  if (op == "plugin:window|close") {
    // Answered before the close is requested, because closing can take the page that waits for the
    // answer with it.
    call->resolve(nullptr);
    gtk_window_close(window_);
    return;
  }
  if (op == "plugin:window|start_dragging") {
    drag_.request();
    return call->resolve(nullptr);
  }
  if (op == "plugin:app|version") return call->resolve(config_.identity.version);
  if (op == "plugin:app|name") return call->resolve(config_.identity.product_name);
  if (op == "plugin:app|identifier") return call->resolve(config_.identity.identifier);
  if (op == "plugin:dialog|open") return open_picker(operation, args, std::move(call));
  if (op == "plugin:opener|open_url") {
    auto url = inv.arg<std::string>("url");
    if (!url) return call->reject(url.error());
    return answer(open_url(config_.grants, *url));
  }
  if (op == "plugin:path|resolve_directory") {
    auto directory = inv.arg<std::string>("directory");
    if (!directory) return call->reject(directory.error());
    return answer(resolve_directory(*directory));
  }
  if (op == "plugin:path|join") {
    auto paths = inv.arg<std::vector<std::string>>("paths");
    if (!paths) return call->reject(paths.error());
    return call->resolve(join_paths(*paths));
  }
  if (op == "plugin:event|listen") {
    auto event = inv.arg<std::string>("event");
    if (!event) return call->reject(event.error());
    return call->resolve(events_.listen(*event));
  }
  if (op == "plugin:event|unlisten") {
    auto event = inv.arg<std::string>("event");
    if (!event) return call->reject(event.error());
    // Both arguments are read before anything is removed, so a bad id leaves the listeners as they
    // were.
    auto id = inv.arg<std::uint64_t>("eventId");
    if (!id) return call->reject(id.error());
    events_.unlisten(*event, *id);
    return call->resolve(nullptr);
  }
  // The prefix takes in the whole facility, listed operations or not. A missing, malformed or
  // non-string path is refused all the same, with nothing after the colon.
  if (op.starts_with("plugin:fs|")) {
    // The file-system facility's scope allows no path.
    auto path = inv.arg<std::optional<Json>>("path");
    std::string shown = path && *path && (*path)->is_string() ? (*path)->get<std::string>() : "";
    return call->reject("forbidden path: " + shown);
  }
  call->reject(unsupported_text(operation));
}

}  // namespace tsl::host
