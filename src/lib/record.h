// Records: plain structs described once, read from JSON with the exact
// messages the page sees when a value does not fit, and written back to JSON
// from the same description.
//
// Every argument of every command goes through the reader, and every reply
// record through the writer. A record is described once, declaratively:
//
//   struct FileEntry {
//     std::string path;
//     bool recursive = true;
//     std::optional<std::string> filter;   // read: absent or null; written: null
//     std::optional<std::string> note;     // written only when set
//   };
//   template <> struct tsl::de::Record<FileEntry> {
//     static constexpr std::string_view name = "FileEntry";
//     static inline const auto fields = std::make_tuple(
//         required("path", &FileEntry::path),
//         with_default("recursive", &FileEntry::recursive, true),
//         optional("filter", &FileEntry::filter),
//         omitted_when_none("note", &FileEntry::note));
//   };
//
//   Result<FileEntry> r = tsl::de::read<FileEntry>(json);
//   Json j = tsl::de::write(*r);  // {"path":..,"recursive":..,"filter":..[,"note":..]}
//
// A field may be limited to one direction: read_only(required(...)) is never
// written, write_only(required(...)) is never read (it takes no key and no
// array element on the way in and keeps the member's default).
//
// Reading rules (the same for every record):
//  * A record is read from an object by exact key, or from an array holding
//    its fields in declared order.
//  * Object form: the keys present are examined first, in sorted byte order
//    (or in document order for read_record_entries), unknown keys ignored,
//    a repeated key giving "duplicate field `k`"; then the missing fields in
//    declared order: required gives "missing field `k`", optional and
//    omitted_when_none give none, with_default gives its default.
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
// Writing rules:
//  * A record is written as an object with its fields' keys in declared
//    order; an optional field that is none is written as null, an
//    omitted_when_none field that is none is left out.
//  * Strings, booleans, integers and doubles are written as themselves, a
//    vector as an array, a Json value as it is, a nested record as an object.
//  * A type that is no record but has `Json to_json(const T&)` (found by
//    argument-dependent lookup) is written by it; a type may also specialise
//    Writer<T> itself.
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

// Writer<T>: static Json write(const T&).
template <class T, class Enable = void>
struct Writer;

// kOmitted reads like kOptional; it differs only in writing (none is left out).
enum class Presence { kRequired, kOptional, kDefault, kOmitted };
enum class Direction { kBoth, kReadOnly, kWriteOnly };

template <class R, class M>
struct Field {
  std::string_view key;
  M R::*member;
  Presence presence;
  M fallback{};
  Direction direction = Direction::kBoth;

  bool readable() const { return direction != Direction::kWriteOnly; }
  bool writable() const { return direction != Direction::kReadOnly; }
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
// Read like optional; written only when it holds a value.
template <class R, class M>
Field<R, std::optional<M>> omitted_when_none(std::string_view key, std::optional<M> R::*member) {
  return {key, member, Presence::kOmitted, std::nullopt};
}
// A field the reader takes but the writer leaves out.
template <class R, class M>
Field<R, M> read_only(Field<R, M> field) {
  field.direction = Direction::kReadOnly;
  return field;
}
// A field the writer writes but the reader neither takes nor counts.
template <class R, class M>
Field<R, M> write_only(Field<R, M> field) {
  field.direction = Direction::kWriteOnly;
  return field;
}

template <class T>
Result<T> read(const Json& value) {
  return Reader<T>::read(value);
}

template <class T>
Json write(const T& value) {
  return Writer<T>::write(value);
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

// A key given twice somewhere inside `v` (the document reader marks such a
// member with a discarded value), or none.
std::optional<std::string> repeated_key_inside(const Json& v);

template <>
struct Reader<Json> {
  static std::string expected() { return "any valid JSON value"; }
  static Result<Json> read(const Json& v) {
    if (auto key = repeated_key_inside(v)) return Err("duplicate field `" + *key + "`");
    return v;
  }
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
    if (matched || !field.readable() || field.key != key) return;
    matched = true;
    // A discarded value marks a key that a text gave twice.
    if (seen[index] || value.is_discarded()) {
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
    if (!status.ok() || seen[index] || !field.readable()) return;
    switch (field.presence) {
      case Presence::kRequired: status = Err("missing field `" + std::string(field.key) + "`"); break;
      case Presence::kOptional:
      case Presence::kOmitted:
      case Presence::kDefault: out.*(field.member) = field.fallback; break;
    }
  };
  (fill(std::get<I>(fields), I), ...);
  return status;
}

template <class Fields, std::size_t... I>
std::size_t readable_count(const Fields& fields, std::index_sequence<I...>) {
  return (std::size_t{0} + ... + (std::get<I>(fields).readable() ? 1 : 0));
}

template <class R, class Fields, std::size_t... I>
Status read_elements(R& out, const Json& array, const Fields& fields, std::string_view name,
                     std::index_sequence<I...> seq) {
  const std::size_t n = readable_count(fields, seq);
  Status status = ok_status();
  std::size_t next = 0;
  auto take = [&](const auto& field) {
    if (!status.ok() || !field.readable()) return;
    const std::size_t index = next++;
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
  (take(std::get<I>(fields)), ...);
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

// ---- writers ----

template <>
struct Writer<std::string> {
  static Json write(const std::string& v) { return v; }
};

template <>
struct Writer<bool> {
  static Json write(bool v) { return v; }
};

template <>
struct Writer<Json> {
  static Json write(const Json& v) { return v; }
};

template <>
struct Writer<double> {
  static Json write(double v) { return v; }
};

template <class T>
struct Writer<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static Json write(T v) { return v; }
};

template <class T>
struct Writer<std::optional<T>> {
  static Json write(const std::optional<T>& v) { return v ? Writer<T>::write(*v) : Json(nullptr); }
};

template <class T>
struct Writer<std::vector<T>> {
  static Json write(const std::vector<T>& v) {
    Json out = Json::array();
    for (const auto& element : v) out.push_back(Writer<T>::write(element));
    return out;
  }
};

template <IsRecord R>
struct Writer<R> {
  static Json write(const R& v) {
    Json out = Json::object();
    std::apply(
        [&](const auto&... field) {
          auto put = [&](const auto& f) {
            if (!f.writable()) return;
            const auto& member = v.*(f.member);
            using M = std::remove_cvref_t<decltype(member)>;
            if constexpr (requires { member.has_value(); }) {
              if (f.presence == Presence::kOmitted && !member.has_value()) return;
            }
            out[std::string(f.key)] = Writer<M>::write(member);
          };
          (put(field), ...);
        },
        Record<R>::fields);
    return out;
  }
};

// Types with a hand-made `Json to_json(const T&)` of their own.
template <class T>
  requires(!IsRecord<T> && requires(const T& v) {
    { to_json(v) } -> std::same_as<Json>;
  })
struct Writer<T> {
  static Json write(const T& v) { return to_json(v); }
};

}  // namespace tsl::de
