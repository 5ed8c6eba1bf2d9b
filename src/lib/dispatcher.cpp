#include "lib/dispatcher.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "lib/document_json.h"
#include "lib/runtime.h"

namespace tsl {

struct Responder::State {
  std::mutex mutex;
  Sink sink;
  bool settled = false;
};

Responder::Responder(Sink sink) : state_(std::make_shared<State>()) { state_->sink = std::move(sink); }

bool Responder::settled() const {
  if (!state_) return false;
  std::lock_guard lock(state_->mutex);
  return state_->settled;
}

void Responder::settle(Outcome outcome) {
  if (!state_) return;
  Sink sink;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->settled) return;
    state_->settled = true;
    sink = std::move(state_->sink);
  }
  if (sink) sink(std::move(outcome));
}

const Json* Invocation::find(std::string_view key) const {
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

std::string Invocation::args_error(std::string_view key, const std::string& detail) const {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command_) + "`: " + detail;
}

std::string not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

void run_command(App& app, const CommandSpec& spec, CommandCall& call) {
  if (call.args_text && !spec.reads_args_text) {
    call.args = doc::parse_marking_repeats(std::move(*call.args_text));
    call.args_text.reset();
    if (call.args.is_discarded()) {
      call.responder.reject(kArgsNotJsonText);
      return;
    }
  }
  Invocation invocation(app, spec.name, call.args, spec.arg_keys);
  invocation.set_args_text(&call.args_text);
  Reply reply = spec.body(invocation);
  if (!reply) {
    call.responder.reject(reply.error());
    return;
  }
  if (auto& written = invocation.json_text_reply()) {
    call.responder.resolve_json_text(std::move(*written));
    return;
  }
  // Stored texts are checked for UTF-8 where they are read; a reply that
  // still holds other bytes fails with a text of our own, never the JSON
  // library's.
  std::string text;
  try {
    text = reply->dump();
  } catch (const Json::exception&) {
    call.responder.reject(kReplyNotUtf8Text);
    return;
  }
  call.responder.resolve_json_text(std::move(text));
}

bool dispatch_command(App& app, CommandCall call) {
  const CommandSpec* spec = app.commands().find(call.name);
  if (spec == nullptr) return false;
  if (spec->kind == RunKind::kSync) {
    try {
      run_command(app, *spec, call);
    } catch (const Json::exception&) {
      call.responder.reject("internal error");  // never the JSON library's words
    } catch (const std::exception& e) {
      call.responder.reject(std::string("internal error: ") + e.what());
    } catch (...) {
      call.responder.reject("internal error");
    }
    return true;
  }
  // An internal fault inside the task ends the task without settling the
  // call; Runtime::spawn swallows it so the other tasks go on.
  Runtime::shared().spawn([&app, spec, call = std::move(call)]() mutable { run_command(app, *spec, call); });
  return true;
}

namespace {

Outcome wait_for_call(App& app, CommandCall call) {
  struct Wait {
    std::mutex m;
    std::condition_variable cv;
    std::optional<Outcome> outcome;
    void settle(Outcome o) {
      std::lock_guard lock(m);
      if (!outcome) outcome = std::move(o);
      cv.notify_all();
    }
  };
  // Owned by the call's sink alone: it goes when the last copy of the
  // responder goes, settled or not. Unsettled then means the task ended by a
  // fault, and nothing will ever settle the call.
  struct Watch {
    std::shared_ptr<Wait> wait;
    ~Watch() {
      if (wait) wait->settle({false, kUnansweredCallText, true});
    }
  };
  auto wait = std::make_shared<Wait>();
  std::shared_ptr<Watch> watch(new Watch{wait});
  Responder responder([wait, watch](Outcome o) { wait->settle(std::move(o)); });
  watch.reset();
  call.responder = responder;
  std::string name = call.name;
  if (!dispatch_command(app, std::move(call))) responder.reject(not_found_text(name));
  responder = Responder();  // the call alone holds it from here
  std::unique_lock lock(wait->m);
  wait->cv.wait(lock, [&] { return wait->outcome.has_value(); });
  return std::move(*wait->outcome);
}

}  // namespace

Outcome call_and_wait(App& app, std::string name, Json args) {
  return wait_for_call(app, CommandCall{std::move(name), std::move(args), Responder()});
}

Outcome call_and_wait_text(App& app, std::string name, std::string args_text) {
  return wait_for_call(app, CommandCall{std::move(name), Json::object(), Responder(), std::move(args_text)});
}

}  // namespace tsl
