// Command shapes: what a command takes and gives, described from the C++
// types of its row and their record declarations (lib/record.h), so that
// the page's own types of the same records can be checked against them.
//
//   Json shapes = describe_commands(app_commands());
//   // {"commands":[{"name":"read_exif","runs":"sync",
//   //               "args":[{"key":"path","required":true,"type":"string"}],
//   //               "reply":{"record":"ExifData"}}, ...],
//   //  "records":{"ExifData":{"fields":[{"key":"date_taken","presence":"optional",
//   //                                    "direction":"both","type":{"nullable":"string"}}, ...]}}}
//
// A type is described as one of:
//   "string", "boolean", "integer", "number" (a double), "null" (no value),
//   "json" (any JSON value: Json itself, JsonText, or a type written by a
//   hand-made to_json), {"nullable": T}, {"array": T}, {"record": NAME}.
// Every record named is described once under "records", by its declared
// name, its fields in declared order; each field has its key, its presence
// ("required", "optional", "default" or "omitted", as in lib/record.h), its
// direction ("both", "read" or "write") and its member's type.
//
// An argument of type std::optional<U> is not required and has type
// {"nullable": U}; every other argument is required. A reply of Unit or void
// is "null"; Result<T> is T.
//
// A typed row (tsl::command) has its shape from its function; a row with a
// hand-made body gives one with shape_of<Reply, Args...>, or none (then it is
// described without "args" and "reply").
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "lib/command_table.h"
#include "lib/json.h"
#include "lib/record.h"
#include "lib/result.h"

namespace tsl {

// JSON text the function wrote itself (see Invocation::reply_with_json_text):
// one well-formed JSON value in valid UTF-8.
struct JsonText {
  std::string text;
};

// The shapes of every command of `table`, in table order, and of every record
// they name (see the header comment).
Json describe_commands(std::span<const CommandSpec> table);

namespace shape_detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {
  using Value = T;
};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {
  using Value = T;
};
template <class T>
struct IsResultOf : std::false_type {};
template <class T>
struct IsResultOf<Result<T>> : std::true_type {
  using Value = T;
};

inline const char* presence_text(de::Presence p) {
  switch (p) {
    case de::Presence::kRequired: return "required";
    case de::Presence::kOptional: return "optional";
    case de::Presence::kDefault: return "default";
    case de::Presence::kOmitted: return "omitted";
  }
  return "required";
}

inline const char* direction_text(de::Direction d) {
  switch (d) {
    case de::Direction::kBoth: return "both";
    case de::Direction::kReadOnly: return "read";
    case de::Direction::kWriteOnly: return "write";
  }
  return "both";
}

}  // namespace shape_detail

// The description of type T; records it names are added to `records`.
template <class T>
Json type_shape(Json& records) {
  using D = std::remove_cvref_t<T>;
  using namespace shape_detail;
  if constexpr (std::is_void_v<D> || std::is_same_v<D, Unit>) return "null";
  else if constexpr (std::is_same_v<D, std::string>) return "string";
  else if constexpr (std::is_same_v<D, bool>) return "boolean";
  else if constexpr (std::is_integral_v<D>) return "integer";
  else if constexpr (std::is_floating_point_v<D>) return "number";
  else if constexpr (IsResultOf<D>::value) return type_shape<typename IsResultOf<D>::Value>(records);
  else if constexpr (IsOptional<D>::value)
    return Json{{"nullable", type_shape<typename IsOptional<D>::Value>(records)}};
  else if constexpr (IsVector<D>::value) return Json{{"array", type_shape<typename IsVector<D>::Value>(records)}};
  else if constexpr (de::IsRecord<D>) {
    const std::string name(de::Record<D>::name);
    if (!records.contains(name)) {
      records[name] = nullptr;  // marks it while its fields are described (a record may hold itself)
      Json fields = Json::array();
      std::apply(
          [&](const auto&... field) {
            auto add = [&](const auto& f) {
              using M = std::remove_cvref_t<decltype(std::declval<const D&>().*(f.member))>;
              fields.push_back({{"key", std::string(f.key)},
                                {"presence", presence_text(f.presence)},
                                {"direction", direction_text(f.direction)},
                                {"type", type_shape<M>(records)}});
            };
            (add(field), ...);
          },
          de::Record<D>::fields);
      records[name] = Json{{"fields", std::move(fields)}};
    }
    return Json{{"record", name}};
  } else return "json";  // Json itself, or a type with a hand-made writer
}

// The description of one argument of type A under `key`.
template <class A>
Json arg_shape(std::string_view key, Json& records) {
  using D = std::remove_cvref_t<A>;
  return Json{{"key", std::string(key)},
              {"required", !shape_detail::IsOptional<D>::value},
              {"type", type_shape<D>(records)}};
}

// The shape of a command taking the arguments Args under the row's keys, in
// order, and replying Reply: {"args": [...], "reply": ...}.
template <class Reply, class... Args>
Json command_shape(const CommandSpec& spec, Json& records) {
  Json args = Json::array();
  std::size_t i = 0;
  auto key = [&] { return i < spec.arg_keys.size() ? spec.arg_keys[i++] : std::string_view(); };
  (args.push_back(arg_shape<Args>(key(), records)), ...);
  return Json{{"args", std::move(args)}, {"reply", type_shape<Reply>(records)}};
}

// For the row of a hand-made body: the shape of its arguments and reply.
template <class Reply, class... Args>
constexpr CommandShape shape_of() {
  return &command_shape<Reply, Args...>;
}

}  // namespace tsl
