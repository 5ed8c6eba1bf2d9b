// The command dispatcher: the one road from a page call to a command body.
//
//   CommandCall call{"get_supported_extensions", Json::object(), responder};
//   if (!dispatch_command(app, std::move(call)))
//     responder.reject(not_found_text("get_supported_extensions"));
//
// Terms:
//  * A call is a command name, the page's arguments and a Responder. The
//    arguments come as a value, or as the text the page sent: the text is
//    read into its value (doc::parse_marking_repeats) on the thread that runs
//    the command, unless the command reads its text itself (a body whose row
//    sets reads_args_text, for an argument too large to build as a tree). A
//    text that is not one JSON value is rejected with kArgsNotJsonText.
//  * A command is one entry of the App's table (lib/command_table.h): a
//    name, how it runs (synchronously on the caller's thread, or as a task
//    of the shared runtime) and its body.
//  * A body takes its arguments through an Invocation, in its own order; the
//    first that cannot be taken ends the body with the argument error. A
//    typed row reads them before the shared values are looked up, or after
//    (Lookup::kSharedFirst, see lib/command.h).
//
// Invariants:
//  1. Every call whose name is in the table is settled exactly once, except
//     an asynchronous call whose task ends by an internal fault, which is
//     never settled (the other tasks go on).
//  2. A name not in the table is not answered by the dispatcher: it returns
//     false and the caller rejects with not_found_text().
//  3. Asynchronous calls cost the calling thread only the move into a task;
//     their arguments are read on the worker.
//
// How to add a command: write it as a plain function and add one row to its
// family's table with tsl::command (lib/command.h), which reads the
// arguments, looks up the shared values and writes the reply. A family's
// table is listed once in app/app_commands.cpp.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app.h"
#include "lib/command_table.h"
#include "lib/json.h"
#include "lib/record.h"
#include "lib/result.h"

namespace tsl {

// The outcome of a call: a resolved JSON text, or a rejection text.
struct Outcome {
  bool ok = false;
  std::string payload;  // JSON text when ok, else the error text
  // Set (with ok false and kUnansweredCallText) by call_and_wait when the
  // call's task ended by an internal fault without settling it.
  bool unanswered = false;
};

// The rejection of a call that ended without being settled.
inline constexpr const char* kUnansweredCallText = "internal error: the call ended without an answer";

// Settles one call exactly once; later settlements are ignored. Copies share
// the same call. Thread-safe.
class Responder {
 public:
  using Sink = std::function<void(Outcome)>;
  explicit Responder(Sink sink);
  Responder() = default;

  void resolve_json_text(std::string json_text) { settle({true, std::move(json_text)}); }
  void reject(std::string text) { settle({false, std::move(text)}); }
  bool settled() const;

 private:
  void settle(Outcome outcome);
  struct State;
  std::shared_ptr<State> state_;
};

struct CommandCall {
  std::string name;
  Json args = Json::object();
  Responder responder;
  // When set, the arguments as text (and `args` is not read).
  std::optional<std::string> args_text = std::nullopt;
};

// The rejection of a call whose argument text is not one JSON value.
inline constexpr const char* kArgsNotJsonText = "invalid command call: the arguments are not JSON";

// What a body sees of its call.
class Invocation {
 public:
  Invocation(App& app, std::string_view command, const Json& args, std::span<const std::string_view> arg_keys = {})
      : app_(app), command_(command), args_(args), arg_keys_(arg_keys) {}
  // Over arguments the call owns, which a body may then take apart.
  Invocation(App& app, std::string_view command, Json& args, std::span<const std::string_view> arg_keys = {})
      : app_(app), command_(command), args_(args), owned_args_(&args), arg_keys_(arg_keys) {}

  std::string_view command() const { return command_; }
  App& app() { return app_; }
  // The argument keys of the command's table row, in argument order.
  std::span<const std::string_view> arg_keys() const { return arg_keys_; }

  // Settles the call with JSON text the body wrote itself instead of the
  // value it returns (which is then ignored). The text must be one
  // well-formed JSON value in valid UTF-8. Meant for replies so large that
  // building a JSON tree first would cost more than the command's own work.
  void reply_with_json_text(std::string text) { json_text_ = std::move(text); }
  std::optional<std::string>& json_text_reply() { return json_text_; }

  // The argument under `key` for the body to move parts out of (a large
  // list it would otherwise copy), or null when it is absent or the
  // arguments are not the call's own. What is left is read as before.
  Json* arg_to_take(std::string_view key) { return owned_args_ != nullptr ? const_cast<Json*>(find(key)) : nullptr; }

  // The call's argument text, for a body that reads it itself (its row sets
  // reads_args_text), taken out of the call; none when the call came as a
  // value or the text was taken already. A body that takes it answers a text
  // that is not one JSON value with kArgsNotJsonText.
  std::optional<std::string> take_args_text() {
    if (args_text_ == nullptr || !*args_text_) return std::nullopt;
    std::optional<std::string> text = std::move(*args_text_);
    args_text_->reset();
    return text;
  }
  void set_args_text(std::optional<std::string>* text) { args_text_ = text; }

  // Reads a list argument element by element, as arg<std::vector<T>> reads
  // it and with its errors, handing each element to `take` as it is read
  // instead of building the list; the element's value is freed from the
  // arguments once read when they are the call's own. For lists too large to
  // hold twice.
  template <class T, class F>
  Status arg_each(std::string_view key, F&& take) {
    const Json* value = find(key);
    if (value == nullptr)
      return Err(args_error(key, "command " + std::string(command_) + " missing required key " + std::string(key)));
    if (value->is_discarded()) return Err(args_error(key, "duplicate field `" + std::string(key) + "`"));
    if (!value->is_array()) return Err(args_error(key, de::Reader<std::vector<T>>::read(*value).error()));
    Json* owned = owned_args_ != nullptr ? const_cast<Json*>(value) : nullptr;
    for (std::size_t i = 0; i < value->size(); ++i) {
      auto r = de::Reader<T>::read((*value)[i]);
      if (!r) return Err(args_error(key, r.error()));
      take(std::move(*r));
      if (owned != nullptr) (*owned)[i] = nullptr;
    }
    return ok_status();
  }

  // The error text of an argument that cannot be read, as arg gives it.
  std::string args_error(std::string_view key, const std::string& detail) const;

  // The shared value of type T, or null when none is registered.
  template <class T>
  std::shared_ptr<T> state() {
    return app_.registry().get<T>();
  }

  // Takes a required argument by key. T = std::optional<U> makes it
  // optional (absent or null give none); T = Json takes any value.
  template <class T>
  Result<T> arg(std::string_view key) {
    const Json* value = find(key);
    if constexpr (is_optional<T>::value) {
      if (value == nullptr) return T{};
    } else {
      if (value == nullptr)
        return Err(args_error(key, "command " + std::string(command_) + " missing required key " + std::string(key)));
    }
    // A discarded value marks a key that the argument text gave twice.
    if (value != nullptr && value->is_discarded())
      return Err(args_error(key, "duplicate field `" + std::string(key) + "`"));
    auto r = de::Reader<T>::read(*value);
    if (!r) return Err(args_error(key, r.error()));
    return r;
  }

 private:
  template <class U>
  struct is_optional : std::false_type {};
  template <class U>
  struct is_optional<std::optional<U>> : std::true_type {};

  const Json* find(std::string_view key) const;

  App& app_;
  std::string_view command_;
  const Json& args_;
  Json* owned_args_ = nullptr;
  std::span<const std::string_view> arg_keys_;
  std::optional<std::string> json_text_;
  std::optional<std::string>* args_text_ = nullptr;
};

// Hands one call to its command in app.commands(). Returns true iff the name
// is a command; the
// call is then settled by the dispatcher (invariant 1). Sync commands run
// before this returns; async ones are moved into a task of the shared runtime.
bool dispatch_command(App& app, CommandCall call);

// Makes one call as the page would (rejecting an unknown name with
// not_found_text) and blocks the calling thread until it is settled, or
// until an asynchronous call's task has ended without settling it (an
// internal fault): that gives {false, kUnansweredCallText, unanswered}, as
// the host rejects such a call. For tools, tests and benchmarks; never call
// it from a runtime worker.
Outcome call_and_wait(App& app, std::string name, Json args);
// The same with the arguments as text (see CommandCall).
Outcome call_and_wait_text(App& app, std::string name, std::string args_text);

// "Command {} not found".
std::string not_found_text(std::string_view name);

// The error of a call whose reply holds text that is not UTF-8.
inline constexpr const char* kReplyNotUtf8Text = "the reply holds text that is not valid UTF-8";

// Runs a body and settles the call with its reply (used by dispatch_command;
// exposed for hosts that choose where a call runs).
void run_command(App& app, const CommandSpec& spec, CommandCall& call);

}  // namespace tsl
