// The record reader: turns JSON values into plain structs, with the exact
// messages the page sees when a value does not fit.
//
// Every argument of every command goes through here. A record is described
// once, declaratively:
//
//   struct ScanFolderInput {
//     std::string session_id;
//     std::string folder_path;
//     bool recursive = true;
//     std::optional<std::string> ext_filter;
//   };
//   template <> struct tsl::de::Record<ScanFolderInput> {
//     static constexpr std::string_view name = "ScanFolderInput";
//     static inline const auto fields = std::make_tuple(
//         required("sessionId", &ScanFolderInput::session_id),
//         required("folderPath", &ScanFolderInput::folder_path),
//         with_default("recursive", &ScanFolderInput::recursive, true),
//         optional("extFilter", &ScanFolderInput::ext_filter));
//   };
//
//   Result<ScanFolderInput> r = tsl::de::read<ScanFolderInput>(json);
//
// Reading rules (the same for every record):
//  * A record is read from an object by exact key, or from an array holding
//    its fields in declared order.
//  * Object form: the keys present are examined first, in sorted byte order
//    (or in document order for read_record_entries), unknown keys ignored,
//    a repeated key giving "duplicate field `k`"; then the missing fields in
//    declared order: required gives "missing field `k`", optional gives none,
//    with_default gives its default.
//  * An optional field that is null reads as none; a defaulted field that is
//    null is a type error like any other value of the wrong kind.
//  * Array form: too few elements give "invalid length i, expected struct X
//    with N elements" (defaulted fields take their default instead), too many
//    give "invalid length n, expected fewer elements in array".
//  * Integers take JSON integers only; a number with a fraction or exponent
//    is "floating point `x`" even when whole.
//  * Values of the wrong kind give "invalid type: {found}, expected {what}";
//    integers out of range give "invalid value: {found}, expected {what}".
//
// All functions are pure and thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "lib/json.h"
#include "lib/result.h"

namespace tsl::de {

// How a JSON value is named in messages: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"abc\"", "sequence", "map".
std::string describe_found(const Json& value);

// Shortest round-trip decimal text of a double in positional notation, with
// ".0" added when it has no fraction ("1000.0", "0.0001", "-0.0").
std::string format_float(double value);

std::string invalid_type(const Json& found, std::string_view expected);
std::string invalid_value(const Json& found, std::string_view expected);

// Reader<T>: static Result<T> read(const Json&); static std::string expected().
template <class T, class Enable = void>
struct Reader;

// Record<T>: the description of a record (see the header comment).
template <class T>
struct Record;

template <class T>
concept IsRecord = requires {
  Record<T>::name;
  Record<T>::fields;
};

enum class Presence { kRequired, kOptional, kDefault };

template <class R, class M>
struct Field {
  std::string_view key;
  M R::*member;
  Presence presence;
  M fallback{};
};

template <class R, class M>
Field<R, M> required(std::string_view key, M R::*member) {
  return {key, member, Presence::kRequired, M{}};
}
template <class R, class M>
Field<R, std::optional<M>> optional(std::string_view key, std::optional<M> R::*member) {
  return {key, member, Presence::kOptional, std::nullopt};
}
template <class R, class M, class D>
Field<R, M> with_default(std::string_view key, M R::*member, D fallback) {
  return {key, member, Presence::kDefault, M(std::move(fallback))};
}

template <class T>
Result<T> read(const Json& value) {
  return Reader<T>::read(value);
}

// ---- scalar readers ----

template <>
struct Reader<std::string> {
  static std::string expected() { return "a string"; }
  static Result<std::string> read(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    return Err(invalid_type(v, expected()));
  }
};

template <>
struct Reader<bool> {
  static std::string expected() { return "a boolean"; }
  static Result<bool> read(const Json& v) {
    if (v.is_boolean()) return v.get<bool>();
    return Err(invalid_type(v, expected()));
  }
};

template <>
struct Reader<Json> {
  static std::string expected() { return "any valid JSON value"; }
  static Result<Json> read(const Json& v) { return v; }
};

template <>
struct Reader<double> {
  static std::string expected() { return "f64"; }
  static Result<double> read(const Json& v) {
    if (v.is_number()) return v.get<double>();
    return Err(invalid_type(v, expected()));
  }
};

// Integers: JSON integers only, range-checked against T.
template <class T>
struct Reader<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static std::string expected() {
    std::string s = std::is_signed_v<T> ? "i" : "u";
    if constexpr (std::is_same_v<T, std::size_t> && !std::is_same_v<std::size_t, std::uint64_t>) return "usize";
    return s + std::to_string(sizeof(T) * 8);
  }
  static Result<T> read(const Json& v) {
    if (v.is_number_unsigned()) {
      auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return Err(invalid_value(v, expected()));
      return static_cast<T>(u);
    }
    if (v.is_number_integer()) {
      auto s = v.get<std::int64_t>();
      if constexpr (std::is_unsigned_v<T>) {
        if (s < 0) return Err(invalid_value(v, expected()));
        if (static_cast<std::uint64_t>(s) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
          return Err(invalid_value(v, expected()));
      } else {
        if (s < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            s > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
          return Err(invalid_value(v, expected()));
      }
      return static_cast<T>(s);
    }
    return Err(invalid_type(v, expected()));
  }
};

template <class T>
struct Reader<std::optional<T>> {
  static std::string expected() { return Reader<T>::expected(); }
  static Result<std::optional<T>> read(const Json& v) {
    if (v.is_null()) return std::optional<T>{};
    auto r = Reader<T>::read(v);
    if (!r) return r.err();
    return std::optional<T>(std::move(*r));
  }
};

template <class T>
struct Reader<std::vector<T>> {
  static std::string expected() { return "a sequence"; }
  static Result<std::vector<T>> read(const Json& v) {
    if (!v.is_array()) return Err(invalid_type(v, expected()));
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& element : v) {
      auto r = Reader<T>::read(element);
      if (!r) return r.err();
      out.push_back(std::move(*r));
    }
    return out;
  }
};

// ---- records ----

namespace detail {

inline std::string plural_elements(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " element" : " elements");
}

// Sorted (key, value) view of an object's members.
std::vector<std::pair<std::string_view, const Json*>> sorted_members(const Json& object);

template <class R, class Fields, std::size_t... I>
Status read_entry(R& out, std::vector<bool>& seen, const Fields& fields, std::string_view key,
                  const Json& value, std::index_sequence<I...>) {
  Status status = ok_status();
  bool matched = false;
  auto try_field = [&](const auto& field, std::size_t index) {
    if (matched || field.key != key) return;
    matched = true;
    if (seen[index]) {
      status = Err("duplicate field `" + std::string(key) + "`");
      return;
    }
    using M = std::remove_cvref_t<decltype(out.*(field.member))>;
    auto r = Reader<M>::read(value);
    if (!r) {
      status = r.err();
      return;
    }
    out.*(field.member) = std::move(*r);
    seen[index] = true;
  };
  (try_field(std::get<I>(fields), I), ...);
  return status;
}

template <class R, class Fields, std::size_t... I>
Status fill_missing(R& out, const std::vector<bool>& seen, const Fields& fields, std::index_sequence<I...>) {
  Status status = ok_status();
  auto fill = [&](const auto& field, std::size_t index) {
    if (!status.ok() || seen[index]) return;
    switch (field.presence) {
      case Presence::kRequired: status = Err("missing field `" + std::string(field.key) + "`"); break;
      case Presence::kOptional:
      case Presence::kDefault: out.*(field.member) = field.fallback; break;
    }
  };
  (fill(std::get<I>(fields), I), ...);
  return status;
}

template <class R, class Fields, std::size_t... I>
Status read_elements(R& out, const Json& array, const Fields& fields, std::string_view name,
                     std::index_sequence<I...>) {
  constexpr std::size_t n = sizeof...(I);
  Status status = ok_status();
  auto take = [&](const auto& field, std::size_t index) {
    if (!status.ok()) return;
    using M = std::remove_cvref_t<decltype(out.*(field.member))>;
    if (index >= array.size()) {
      if (field.presence == Presence::kDefault) {
        out.*(field.member) = field.fallback;
      } else {
        status = Err("invalid length " + std::to_string(index) + ", expected struct " + std::string(name) +
                     " with " + plural_elements(n));
      }
      return;
    }
    auto r = Reader<M>::read(array[index]);
    if (!r) {
      status = r.err();
      return;
    }
    out.*(field.member) = std::move(*r);
  };
  (take(std::get<I>(fields), I), ...);
  if (status.ok() && array.size() > n)
    status = Err("invalid length " + std::to_string(array.size()) + ", expected fewer elements in array");
  return status;
}

}  // namespace detail

// Reads a record from (key, value) entries taken in the given order; repeated
// keys are reported. Used for JSON text whose object members must be seen in
// document order and with duplicates kept.
template <IsRecord R>
Result<R> read_record_entries(const std::vector<std::pair<std::string, Json>>& entries) {
  const auto& fields = Record<R>::fields;
  constexpr std::size_t n = std::tuple_size_v<std::remove_cvref_t<decltype(fields)>>;
  R out{};
  std::vector<bool> seen(n, false);
  for (const auto& [key, value] : entries) {
    auto s = detail::read_entry(out, seen, fields, key, value, std::make_index_sequence<n>{});
    if (!s) return s.err();
  }
  auto s = detail::fill_missing(out, seen, fields, std::make_index_sequence<n>{});
  if (!s) return s.err();
  return out;
}

template <IsRecord R>
struct Reader<R> {
  static std::string expected() { return "struct " + std::string(Record<R>::name); }
  static Result<R> read(const Json& v) {
    const auto& fields = Record<R>::fields;
    constexpr std::size_t n = std::tuple_size_v<std::remove_cvref_t<decltype(fields)>>;
    R out{};
    if (v.is_object()) {
      std::vector<bool> seen(n, false);
      for (const auto& [key, value] : detail::sorted_members(v)) {
        auto s = detail::read_entry(out, seen, fields, key, *value, std::make_index_sequence<n>{});
        if (!s) return s.err();
      }
      auto s = detail::fill_missing(out, seen, fields, std::make_index_sequence<n>{});
      if (!s) return s.err();
      return out;
    }
    if (v.is_array()) {
      auto s = detail::read_elements(out, v, fields, Record<R>::name, std::make_index_sequence<n>{});
      if (!s) return s.err();
      return out;
    }
    return Err(invalid_type(v, expected()));
  }
};

}  // namespace tsl::de
