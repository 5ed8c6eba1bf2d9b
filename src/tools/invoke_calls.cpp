#include "tools/invoke_calls.h"

#include <mutex>

namespace tsl::tools {

std::mutex& output_mutex() {
  static std::mutex m;
  return m;
}

int invoke_calls(App& app, std::vector<std::pair<std::string, Json>> calls, std::FILE* out, std::FILE* err) {
  for (auto& [name, args] : calls) {
    Outcome outcome = call_and_wait(app, name, std::move(args));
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
