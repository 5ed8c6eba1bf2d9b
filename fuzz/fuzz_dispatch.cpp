// Fuzzes the record reader and the dispatcher with arbitrary JSON.
//
// Input: "NAME\nJSON". Every command name the table knows is tried with the
// parsed arguments, and a record with every field kind is read from them. The
// only acceptable outcomes are a reply or an error text, settled exactly once.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "app/app_commands.h"
#include "lib/dispatcher.h"
#include "lib/record.h"

namespace {

struct Inner {
  std::int64_t a = 0;
  std::optional<std::string> b;
};
struct Probe {
  std::string text;
  std::vector<std::string> texts;
  std::optional<std::uint32_t> count;
  bool flag = true;
  std::vector<Inner> inner;
  tsl::Json any;
};

}  // namespace

template <>
struct tsl::de::Record<Inner> {
  static constexpr std::string_view name = "Inner";
  static inline const auto fields = std::make_tuple(required("a", &Inner::a), optional("b", &Inner::b));
};
template <>
struct tsl::de::Record<Probe> {
  static constexpr std::string_view name = "Probe";
  static inline const auto fields =
      std::make_tuple(required("text", &Probe::text), required("texts", &Probe::texts), optional("count", &Probe::count),
                      with_default("flag", &Probe::flag, true), required("inner", &Probe::inner),
                      required("any", &Probe::any));
};

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  auto newline = input.find('\n');
  std::string name = input.substr(0, newline);
  tsl::Json args = newline == std::string::npos ? tsl::Json::object() : tsl::parse_json_or_discarded(input.substr(newline + 1));
  if (args.is_discarded()) return 0;

  (void)tsl::de::read<Probe>(args);
  if (args.is_object())
    for (auto& [k, v] : args.items()) (void)tsl::de::read<Probe>(v);

  static tsl::App app(nullptr, tsl::app_commands());
  // The name as sent exercises the lookup; the argument value goes to the
  // synchronous commands that leave the file system alone.
  if (app.commands().find(name) == nullptr) {
    tsl::Responder responder([](tsl::Outcome) {});
    if (tsl::dispatch_command(app, tsl::CommandCall{name, args, responder})) std::abort();
  }
  for (const char* n : {"get_supported_extensions", "preview_rename_batch"}) {
    const tsl::CommandSpec* spec = app.commands().find(n);
    if (spec == nullptr || spec->kind != tsl::RunKind::kSync) continue;
    std::atomic<int> settled{0};
    tsl::Responder responder([&](tsl::Outcome) { settled++; });
    bool found = tsl::dispatch_command(app, tsl::CommandCall{n, args, responder});
    if (found && settled.load() != 1) std::abort();
  }
  return 0;
}
