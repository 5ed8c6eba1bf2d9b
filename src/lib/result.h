// Result<T>: a value or an error text, the currency of every command body.
//
//   Result<int> parse(std::string_view s);
//   auto r = parse("12");
//   if (!r) return r.error();   // propagate the text unchanged
//   use(*r);
//
// Errors are plain English texts (or the passed-on texts of the file system,
// the database and the readers); nothing throws across a module edge.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace tsl {

// Marks a text as an error when building a Result: `return Err("text");`.
struct Err {
  std::string text;
  explicit Err(std::string t) : text(std::move(t)) {}
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT
  Result(Err e) : v_(std::in_place_index<1>, std::move(e.text)) {}   // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // The error text. Precondition: !ok().
  const std::string& error() const { return std::get<1>(v_); }
  // The error as an Err, for `return r.err();` into a Result of another type.
  Err err() const { return Err(error()); }

 private:
  std::variant<T, std::string> v_;
};

// Result of an operation with no value.
struct Unit {};
using Status = Result<Unit>;
inline Status ok_status() { return Unit{}; }

}  // namespace tsl
