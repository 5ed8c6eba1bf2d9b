// Typed commands: a command is a plain function plus one row of its family's
// table. The row names the command, says how it runs and lists the keys of
// the function's arguments; tsl::command builds the body that reads them,
// looks up the shared values and writes the reply.
//
//   struct AudioTags {
//     std::string title;
//     std::optional<std::int64_t> year;
//   };
//   template <> struct tsl::de::Record<AudioTags> {
//     static constexpr std::string_view name = "AudioTags";
//     static inline const auto fields =
//         std::make_tuple(required("title", &AudioTags::title), optional("year", &AudioTags::year));
//   };
//
//   Result<AudioTags> read_audio_tags(const std::string& path, std::optional<bool> deep);
//   Status forget_folder(db::DbPool& pool, const std::string& folder);
//
//   const CommandSpec kCommands[] = {
//       command<&read_audio_tags>("read_audio_tags", RunKind::kSync, {"path", "deep"}),
//       command<&forget_folder>("forget_folder", RunKind::kAsync, {"folderPath"}),
//   };
//   std::span<const CommandSpec> media_commands() { return kCommands; }   // listed in app/app_commands.cpp
//
// The function's parameters, by type:
//  * `T&` (not const) or `std::shared_ptr<T>`: the shared value of type T
//    from the App's registry; when none is registered the call fails with
//    kStateNotManagedText.
//  * `App&`: the application (events); `Invocation&`: the call itself (for
//    reply_with_json_text and the like).
//  * anything else (by value or const&): an argument, read with
//    Invocation::arg under the row's next key, so `std::optional<U>` is
//    optional and `Json` takes any value. The row gives one key per argument,
//    in parameter order (checked when the row is compiled).
//
// Order: the arguments are read first, in parameter order, and the first
// that cannot be read fails the call with its argument error; then the
// shared values are looked up, in parameter order; then the function runs.
// A row made with command<&fn, Lookup::kSharedFirst> looks up the shared
// values before it reads the arguments.
//
// The function returns its reply: a record or any other type de::write
// knows, Json, JsonText (JSON text it wrote itself, for replies too large to
// build as a tree), Unit or void (null); or a Result of one of these, whose
// error text becomes the rejection. Status is Result<Unit>.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "lib/command_shape.h"
#include "lib/dispatcher.h"
#include "lib/record.h"
#include "lib/registry.h"

namespace tsl {

// Which comes first in a call: reading the arguments (the usual order) or
// looking up the shared values. Commands that answer "not set up" before
// anything else, whatever they were sent, look up the shared values first.
enum class Lookup { kArgumentsFirst, kSharedFirst };

namespace command_detail {

template <class F>
struct Signature;
template <class R, class... A>
struct Signature<R (*)(A...)> {
  using Return = R;
  using Params = std::tuple<A...>;
};
template <class R, class... A>
struct Signature<R (*)(A...) noexcept> : Signature<R (*)(A...)> {};

template <class T>
struct IsSharedPtr : std::false_type {};
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {
  using Element = T;
};

enum class ParamKind { kArg, kApp, kInvocation, kState, kStatePtr };

template <class P>
constexpr ParamKind param_kind() {
  using D = std::remove_cvref_t<P>;
  if constexpr (std::is_same_v<P, App&>) return ParamKind::kApp;
  else if constexpr (std::is_same_v<P, Invocation&>) return ParamKind::kInvocation;
  else if constexpr (IsSharedPtr<D>::value) return ParamKind::kStatePtr;
  else if constexpr (std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>>)
    return ParamKind::kState;
  else return ParamKind::kArg;
}

// What holds a parameter's value between lookup and the call.
template <class P, ParamKind K = param_kind<P>()>
struct Slot {
  using type = std::remove_cvref_t<P>;  // kArg, kStatePtr
};
template <class P>
struct Slot<P, ParamKind::kApp> {
  using type = App*;
};
template <class P>
struct Slot<P, ParamKind::kInvocation> {
  using type = Invocation*;
};
template <class P>
struct Slot<P, ParamKind::kState> {
  using type = std::shared_ptr<std::remove_reference_t<P>>;
};

template <class... P>
constexpr std::size_t arg_count(std::tuple<P...>*) {
  return (std::size_t{0} + ... + (param_kind<P>() == ParamKind::kArg ? 1 : 0));
}
template <auto Fn>
constexpr std::size_t arg_count_of() {
  return arg_count(static_cast<typename Signature<decltype(Fn)>::Params*>(nullptr));
}

// For each parameter, its position among the arguments.
template <class... P>
constexpr std::array<std::size_t, sizeof...(P)> arg_positions() {
  std::array<std::size_t, sizeof...(P)> out{};
  std::size_t next = 0, i = 0;
  ((out[i++] = param_kind<P>() == ParamKind::kArg ? next++ : 0), ...);
  return out;
}

template <class P, class S>
decltype(auto) pass(S& slot) {
  constexpr ParamKind k = param_kind<P>();
  if constexpr (k == ParamKind::kApp || k == ParamKind::kInvocation || k == ParamKind::kState) return (*slot);
  else if constexpr (std::is_lvalue_reference_v<P>) return static_cast<const S&>(slot);
  else return std::move(slot);
}

template <class T>
Reply reply_value(Invocation& inv, T&& value) {
  using D = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<D, Unit>) return Json(nullptr);
  else if constexpr (std::is_same_v<D, Json>) return Json(std::forward<T>(value));
  else if constexpr (std::is_same_v<D, JsonText>) {
    inv.reply_with_json_text(std::move(value.text));
    return Json(nullptr);
  } else return de::write(value);
}

template <auto Fn, Lookup Order, class... P, std::size_t... I>
Reply invoke(Invocation& inv, std::tuple<P...>*, std::index_sequence<I...>) {
  static constexpr auto positions = arg_positions<P...>();
  std::tuple<std::optional<typename Slot<P>::type>...> slots;
  std::optional<std::string> error;
  // The arguments, in parameter order; the first failure ends the call.
  auto read_arguments = [&] {
    (
        [&] {
          if constexpr (param_kind<P>() == ParamKind::kArg) {
            if (error) return;
            auto r = inv.arg<std::remove_cvref_t<P>>(inv.arg_keys()[positions[I]]);
            if (!r) error = r.error();
            else std::get<I>(slots).emplace(std::move(*r));
          }
        }(),
        ...);
  };
  // The shared values and the call's context.
  auto look_up_shared = [&] {
    (
        [&] {
          constexpr ParamKind k = param_kind<P>();
          if constexpr (k == ParamKind::kApp) {
            std::get<I>(slots).emplace(&inv.app());
          } else if constexpr (k == ParamKind::kInvocation) {
            std::get<I>(slots).emplace(&inv);
          } else if constexpr (k == ParamKind::kState || k == ParamKind::kStatePtr) {
            if (error) return;
            auto value = inv.state<typename Slot<P>::type::element_type>();
            if (!value) error = kStateNotManagedText;
            else std::get<I>(slots).emplace(std::move(value));
          }
        }(),
        ...);
  };
  // 1. and 2., in the row's order.
  if constexpr (Order == Lookup::kSharedFirst) {
    look_up_shared();
    if (error) return Err(std::move(*error));
    read_arguments();
  } else {
    read_arguments();
    if (error) return Err(std::move(*error));
    look_up_shared();
  }
  if (error) return Err(std::move(*error));
  // 3. The function, and its reply.
  using R = typename Signature<decltype(Fn)>::Return;
  if constexpr (std::is_void_v<R>) {
    Fn(pass<P>(*std::get<I>(slots))...);
    return Json(nullptr);
  } else if constexpr (shape_detail::IsResultOf<R>::value) {
    R r = Fn(pass<P>(*std::get<I>(slots))...);
    if (!r) return r.err();
    return reply_value(inv, std::move(*r));
  } else {
    return reply_value(inv, Fn(pass<P>(*std::get<I>(slots))...));
  }
}

// The shape of the function's arguments (its other parameters left out) and reply.
template <class R, class... P>
Json params_shape(const CommandSpec& spec, Json& records, std::tuple<P...>*) {
  Json args = Json::array();
  std::size_t i = 0;
  (
      [&] {
        if constexpr (param_kind<P>() == ParamKind::kArg) {
          const std::string_view key = i < spec.arg_keys.size() ? spec.arg_keys[i] : std::string_view();
          ++i;
          args.push_back(arg_shape<P>(key, records));
        }
      }(),
      ...);
  return Json{{"args", std::move(args)}, {"reply", type_shape<R>(records)}};
}

template <auto Fn>
Json typed_shape(const CommandSpec& spec, Json& records) {
  using S = Signature<decltype(Fn)>;
  return params_shape<typename S::Return>(spec, records, static_cast<typename S::Params*>(nullptr));
}

template <auto Fn, Lookup Order>
Reply typed_body(Invocation& inv) {
  using Params = typename Signature<decltype(Fn)>::Params;
  return invoke<Fn, Order>(inv, static_cast<Params*>(nullptr), std::make_index_sequence<std::tuple_size_v<Params>>{});
}

}  // namespace command_detail

// A table row for the plain function Fn taking the arguments under `keys`,
// in its parameter order.
template <auto Fn, Lookup Order = Lookup::kArgumentsFirst, std::size_t N>
CommandSpec command(std::string_view name, RunKind kind, const std::string_view (&keys)[N]) {
  static_assert(command_detail::arg_count_of<Fn>() == N, "give one key per argument of the function");
  return {.name = name,
          .kind = kind,
          .body = &command_detail::typed_body<Fn, Order>,
          .arg_keys = std::vector<std::string_view>(keys, keys + N),
          .shape = &command_detail::typed_shape<Fn>};
}

// A table row for the plain function Fn taking no arguments.
template <auto Fn, Lookup Order = Lookup::kArgumentsFirst>
CommandSpec command(std::string_view name, RunKind kind) {
  static_assert(command_detail::arg_count_of<Fn>() == 0, "list the keys of the function's arguments");
  return {.name = name,
          .kind = kind,
          .body = &command_detail::typed_body<Fn, Order>,
          .shape = &command_detail::typed_shape<Fn>};
}

}  // namespace tsl
