// Calls a command through the real dispatcher and waits for its outcome.
#pragma once

#include <future>
#include <string>

#include "lib/dispatcher.h"

namespace tsl::testing {

// The outcome of `name` called with `args`, as the page would receive it;
// an unknown name gives the dispatcher's "Command {} not found".
inline Outcome invoke(App& app, const std::string& name, Json args = Json::object()) {
  auto done = std::make_shared<std::promise<Outcome>>();
  auto result = done->get_future();
  Responder responder([done](Outcome o) { done->set_value(std::move(o)); });
  CommandCall call{name, std::move(args), responder};
  if (!dispatch_command(app, std::move(call))) responder.reject(not_found_text(name));
  return result.get();
}

// The reply as JSON when the call resolved, else a JSON string "ERR: text".
inline Json invoke_json(App& app, const std::string& name, Json args = Json::object()) {
  Outcome o = invoke(app, name, std::move(args));
  if (!o.ok) return Json("ERR: " + o.payload);
  return Json::parse(o.payload);
}

}  // namespace tsl::testing
