// The command table: the fixed set of commands one App answers.
//
//   CommandTable table{settings_commands(), history_commands()};
//   const CommandSpec* spec = table.find("get_app_settings");  // null if none
//
// The table is assembled once, above the command families (see
// app/app_commands.h), and handed to the App by value; copies share one
// immutable list, so a copy costs a pointer. Thread-safe.
#pragma once

#include <initializer_list>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "lib/json.h"
#include "lib/result.h"

namespace tsl {

class Invocation;

// A body's reply: a value (null for none), or an error text.
using Reply = Result<Json>;
using CommandBody = Reply (*)(Invocation&);

enum class RunKind { kSync, kAsync };

struct CommandSpec;
// Describes a command's arguments and reply (lib/command_shape.h).
using CommandShape = Json (*)(const CommandSpec& spec, Json& records);

struct CommandSpec {
  std::string_view name;
  RunKind kind;
  CommandBody body;
  // The argument keys of a typed command, in the order of its function's
  // arguments (see lib/command.h); empty for bodies that take their own.
  std::vector<std::string_view> arg_keys = {};
  // What the command takes and gives, from its function's types (set by
  // tsl::command; a hand-made body's row may give one with shape_of).
  CommandShape shape = nullptr;
  // True for a body that reads a call's argument text itself when the call
  // comes as text (Invocation::take_args_text); every other body is handed
  // the text's value.
  bool reads_args_text = false;
};

class CommandTable {
 public:
  // Names may be at most this long.
  static constexpr std::size_t kMaxNameLength = 64;

  // An empty table: every name is unknown.
  CommandTable();
  // The families' commands in the order given. Throws std::logic_error when a
  // name repeats or is longer than kMaxNameLength (a fault of the table).
  CommandTable(std::initializer_list<std::span<const CommandSpec>> families);

  // The entry with exactly this name, or null. Candidates are chosen by
  // length first; names outside the table's lengths are not compared at all.
  const CommandSpec* find(std::string_view name) const;

  std::span<const CommandSpec> specs() const;
  auto begin() const { return specs().begin(); }
  auto end() const { return specs().end(); }

 private:
  struct Data;
  std::shared_ptr<const Data> data_;
};

}  // namespace tsl
