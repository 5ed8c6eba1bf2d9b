#include "host/main_window.h"

#include <cstdio>

#include "host/page_call.h"
#include "host/page_files.h"
#include "lib/dispatcher.h"
#include "lib/document_json.h"
#include "lib/runtime.h"

namespace tsl::host {

namespace {

const guint8 kWindowIcon[] = {
#include "host/window_icon.inc"
};
// The pixbuf is told these dimensions and cannot check them; a shorter array would be read past
// its end.
static_assert(sizeof kWindowIcon == 32 * 32 * 4, "the window icon is a 32x32 RGBA image");

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Sends the whole body in one response. WebKit reads the stream after this function has returned,
// so the bytes move to a heap string that the GBytes deletes with its last reference.
void finish_with_bytes(WebKitURISchemeRequest* request, guint status, std::string_view type, std::string bytes) {
  auto* owned = new std::string(std::move(bytes));
  // The pointer is taken from the heap string and not from `bytes`, since a short string keeps its
  // characters inside the object itself.
  GBytes* data = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                            [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(data)));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, std::string(type).c_str());
  // The same as headers, so the page's own fetches see them too.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", std::string(type).c_str());
  soup_message_headers_set_content_length(headers, static_cast<goffset>(g_bytes_get_size(data)));
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The request holds what it still needs by now; these calls drop only the local references.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(data);
}

// Only our own page's documents may load in the view, in any frame.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer origin) {
  // TRUE tells WebKit that the decision has been made, so it goes with each ignore(); FALSE leaves
  // the decision to WebKit's default handling.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string own = *static_cast<const std::string*>(origin) + "/";
  if (uri != nullptr && (starts_with(uri, own) || std::string_view(uri) == "about:blank")) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

#ifdef TESSALY_E2E
// Test builds: WebKitWebDriver drives this window.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer view) { return WEBKIT_WEB_VIEW(view); }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Tessaly");  // as the driver reports the browser
  webkit_application_info_set_version(info, 3, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), view);
}
#endif

}  // namespace

MainWindow::MainWindow(GtkApplication* application, const HostConfig& config, App& app, PageEvents& events,
                       const std::string& asset_base)
    : config_(config), app_(app), events_(events) {
  // The page keeps nothing in browser storage, so the view keeps no website
  // data or cache on disk either.
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  const std::string scheme(kPageScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), &MainWindow::on_page_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-with-reply-received::tsl", G_CALLBACK(&MainWindow::on_script_message),
                   this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "tsl", nullptr);
  Json page_config = Json::object();
  page_config["assetBase"] = asset_base;
  const std::string config_script = "window.__TSL_CONFIG__=" + to_compact_json(page_config) + ";";
  WebKitUserScript* script =
      webkit_user_script_new(config_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

#ifdef TESSALY_E2E
  webkit_web_context_set_automation_allowed(context, TRUE);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                       "is-controlled-by-automation", TRUE, nullptr));
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), view_);
#else
  view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
#endif
  g_object_unref(content);

  window_ = GTK_WINDOW(gtk_application_window_new(application));
  gtk_window_set_title(window_, config.window.title.c_str());
  gtk_window_set_default_size(window_, config.window.width, config.window.height);
  GdkGeometry smallest{};
  smallest.min_width = config.window.min_width;
  smallest.min_height = config.window.min_height;
  gtk_window_set_geometry_hints(window_, nullptr, &smallest, GDK_HINT_MIN_SIZE);
  gtk_window_set_decorated(window_, config.window.decorated);
  gtk_window_set_resizable(window_, config.window.resizable);
  GdkPixbuf* icon = gdk_pixbuf_new_from_data(kWindowIcon, GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4, nullptr, nullptr);
  gtk_window_set_icon(window_, icon);
  g_object_unref(icon);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy),
                   const_cast<std::string*>(&config_.page_origin));
  g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     if (event == WEBKIT_LOAD_COMMITTED) static_cast<MainWindow*>(self)->events_.reset();
                   }),
                   this);
  g_signal_connect(view_, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
                     const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                                       : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit"
                                                                                            : "was ended";
                     std::fprintf(stderr, "tessaly: the page's process %s\n", why);
                   }),
                   nullptr);
#ifdef TESSALY_E2E
  // WebDriver ends its session by closing the view; that closes the window.
  g_signal_connect_swapped(view_, "close", G_CALLBACK(gtk_widget_destroy), window_);
#endif

  events_.attach(view_);
  drag_ = std::make_unique<WindowDrag>(window_);
  drag_->watch(GTK_WIDGET(view_));  // before the view handles the press (and long before the page's call)
  builtins_ = std::make_unique<Builtins>(app_, config_, events_, window_, *drag_);

  if (config.window.maximized) gtk_window_maximize(window_);
  webkit_web_view_load_uri(view_, config.start_url.c_str());
  gtk_widget_show_all(GTK_WIDGET(window_));
}

// Asks the view each time, since its address changes with navigation. A view without an address
// yet counts as not showing the page.
bool MainWindow::showing_own_page() const {
  const char* uri = webkit_web_view_get_uri(view_);
  return uri != nullptr && starts_with(uri, config_.page_origin + "/");
}

// Answers a request of the custom scheme with status 200 and the unpacked file, or with 404 and an
// empty body. The host must be "localhost", and the lookup uses the path alone, so a query string
// makes no difference.
void MainWindow::on_page_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* me = static_cast<MainWindow*>(self);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  std::optional<UnpackedFile> file;
  if (uri != nullptr && starts_with(uri, std::string(kPageScheme) + "://localhost/"))
    file = find_page_file(me->config_.page_files, webkit_uri_scheme_request_get_path(request));
  if (!file) return finish_with_bytes(request, 404, "text/plain", "");
  const std::string_view type = content_type_for(file->path);
  finish_with_bytes(request, 200, type, std::move(file->bytes));
}

gboolean MainWindow::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                       gpointer self) {
  static_cast<MainWindow*>(self)->handle_call(value, reply);
  // TRUE tells WebKit that the message is handled and its reply may follow later, which calls
  // answered after this return depend on.
  return TRUE;
}

namespace {

// The text of a string property of a script object, or none.
std::optional<std::string> string_property(JSCValue* object, const char* name) {
  JSCValue* property = jsc_value_object_get_property(object, name);
  std::optional<std::string> text;
  // Only a real string counts. A missing property reads as undefined, and jsc_value_to_string()
  // would turn that, or a number, into text.
  if (property != nullptr && jsc_value_is_string(property)) {
    char* chars = jsc_value_to_string(property);
    text.emplace(chars);
    g_free(chars);
  }
  if (property != nullptr) g_object_unref(property);
  return text;
}

}  // namespace

// A call is {cmd, json} (the arguments as JSON text, answered as JSON text:
// the page's own form) or {cmd, args} (the arguments as a value, answered as
// a value).
void MainWindow::handle_call(JSCValue* value, WebKitScriptMessageReply* reply) {
  std::optional<std::string> args_text = jsc_value_is_object(value) ? string_property(value, "json") : std::nullopt;
  auto call = std::make_shared<PageCall>(reply, jsc_value_get_context(value),
                                         args_text ? ReplyForm::kJsonText : ReplyForm::kValue, &events_);
  std::string name;
  Json args;
  if (args_text) {
    auto cmd = string_property(value, "cmd");
    if (!cmd) return call->reject("invalid command call: expected an object {cmd, args} with a string cmd");
    name = std::move(*cmd);
    // A command that reads its own argument text (a preview of a million
    // paths) is handed the text as the page sent it.
    const CommandSpec* spec = app_.commands().find(name);
    if (spec != nullptr && spec->reads_args_text && showing_own_page()) {
      Responder responder([call](Outcome outcome) { call->answer(std::move(outcome)); });
      dispatch_command(app_, CommandCall{name, Json::object(), responder, std::move(*args_text)});
      return;
    }
    // A key given twice is marked, so that the record reader refuses it
    // ("duplicate field").
    args = doc::parse_marking_repeats(std::move(*args_text));
    if (args.is_discarded()) return call->reject("invalid command call: the arguments are not JSON");
    if (args.is_null()) args = Json::object();
  } else {
    char* text = jsc_value_to_json(value, 0);
    Json message = text ? doc::parse_marking_repeats(std::string_view(text)) : Json(Json::value_t::discarded);
    g_free(text);
    auto cmd = message.is_object() ? message.find("cmd") : message.end();
    if (!message.is_object() || cmd == message.end() || !cmd->is_string())
      return call->reject("invalid command call: expected an object {cmd, args} with a string cmd");
    name = cmd->get<std::string>();
    auto given = message.find("args");
    args = given == message.end() || given->is_null() ? Json::object() : std::move(*given);
  }

  if (!showing_own_page()) return call->reject(acl_refusal_text(name));
#ifdef TESSALY_E2E
  if (name.starts_with("e2e:")) return run_test_hook(name, args, std::move(call));
#endif
  if (is_builtin_operation(name)) {
    if (!config_.grants.allows(name, config_.window.label, /*own_page=*/true))
      return call->reject(acl_refusal_text(name));
    return builtins_->run(name, args, std::move(call));
  }
  Responder responder([call](Outcome outcome) { call->answer(std::move(outcome)); });
  if (!dispatch_command(app_, CommandCall{name, std::move(args), responder})) call->reject(not_found_text(name));
}

#ifdef TESSALY_E2E
void MainWindow::run_test_hook(const std::string& name, const Json& args, PageCallPtr call) {
  Invocation inv(app_, name, args);
  if (name == "e2e:push_picker_answer") {
    auto answer = inv.arg<Json>("answer");
    if (!answer) return call->reject(answer.error());
    builtins_->queue_picker_answer(std::move(*answer));
    return call->resolve(nullptr);
  }
  if (name == "e2e:emit_events") {
    auto event = inv.arg<std::string>("event");
    if (!event) return call->reject(event.error());
    auto count = inv.arg<std::uint32_t>("count");
    if (!count) return call->reject(count.error());
    // Emitted from a runtime thread, as the commands' progress events are.
    Runtime::shared().spawn([&app = app_, event = *event, count = *count, call] {
      for (std::uint32_t i = 0; i < count; ++i) app.emit(event, Json(i));
      call->resolve(count);
    });
    return;
  }
  call->reject(not_found_text(name));
}
#endif

}  // namespace tsl::host
