#include "tools/invoke_calls.h"

#include <mutex>

namespace tsl::tools {

std::mutex& output_mutex() {
  static std::mutex m;
  return m;
}

int invoke_calls(App& app, std::vector<ToolCall> calls, std::FILE* out, std::FILE* err) {
  for (auto& [name, args, args_text] : calls) {
    Outcome outcome = args_text ? call_and_wait_text(app, name, std::move(*args_text))
                                : call_and_wait(app, name, std::move(args));
    // Arguments given as text that turn out not to be JSON are a bad call
    // line, as when tsl-invoke reads the line whole.
    if (args_text && !outcome.ok && outcome.payload == kArgsNotJsonText) {
      std::lock_guard lock(output_mutex());
      std::fprintf(err, "tsl-invoke: bad call line: the arguments of %s are not JSON\n", name.c_str());
      std::fflush(err);
      return 2;
    }
    args_text.reset();
    std::lock_guard lock(output_mutex());
    std::fflush(err);  // the call's events before its reply
    if (outcome.unanswered) {
      std::fprintf(err, "tsl-invoke: %s ended without an answer (internal fault)\n", name.c_str());
      std::fflush(err);
      return 1;
    }
    // The reply is written where it lies, not copied into its line.
    const std::string& value = outcome.ok ? outcome.payload : (outcome.payload = to_compact_json(Json(outcome.payload)));
    std::fputs(outcome.ok ? "{\"ok\":" : "{\"err\":", out);
    std::fwrite(value.data(), 1, value.size(), out);
    std::fputs("}\n", out);
    std::fflush(out);
  }
  return 0;
}

}  // namespace tsl::tools
