// JSON text read in document order, with repeated keys kept.
//
// tsl::Json is a map: a key given twice in an object collapses into one. A
// text that a record reader reads (a stored history text, a command's
// argument text) must fail on a field given twice. This module parses a text
// into a DocValue that keeps every member, and hands its parts to the record
// reader:
//
//   auto doc = parse_document(R"({"a":1,"a":2})");    // two members
//   auto r = read_document<MyRecord>(*doc);             // "duplicate field `a`"
//   Json args = parse_marking_repeats(R"({"input":{"a":1,"a":2}})");
//   de::read<MyRecord>(args["input"]);                  // "duplicate field `a`"
//
// Parsing is strict: exactly one JSON value, with only space, tab, line feed
// and carriage return around it (a byte-order mark is refused), strings in
// valid UTF-8, and at most 128 levels of nesting.
//
// All functions are pure and thread-safe.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/json.h"
#include "lib/record.h"
#include "lib/result.h"

namespace tsl::doc {

// One value of a parsed text. Scalars are held as a Json scalar; arrays as
// their elements; objects as their member values in `elements` with the
// member keys beside them in `keys` (same length, document order, repeats
// kept).
struct DocValue {
  enum class Kind { kScalar, kArray, kObject };
  Kind kind = Kind::kScalar;
  Json scalar;
  std::vector<DocValue> elements;
  std::vector<std::string> keys;
};

inline constexpr std::size_t kMaxDepth = 128;

// The text as a document, or none when it is not one JSON value (see the
// header comment for the exact rules).
std::optional<DocValue> parse_document(std::string_view text);

// The value as a Json. A key repeated inside an object is kept once, with a
// discarded value in its place: a record reader that takes the key then fails
// with "duplicate field `k`", one that skips the key goes on, and a field that
// takes any JSON value refuses it the same way (see de::Reader<Json>).
Json to_json(const DocValue& value);
Json to_json(DocValue&& value);  // the same, moving the texts out

// parse_document then to_json: how the command layer reads an argument text
// (tsl-invoke's, the page's). A discarded value when the text is not one JSON
// value.
Json parse_marking_repeats(std::string_view text);
// The same, releasing a large text (left empty) once it has been read and
// before the value is built, so that it is not held beside its value; a
// text that is no JSON value is left as it was.
Json parse_marking_repeats(std::string&& text);

// A large list read straight from an argument text, each element handed to
// the command as it is read instead of built as a JSON value (a preview's
// million paths): `reserve` once with the element count and the bytes of
// all the texts, then `take` once per element, in order.
struct ListTaker {
  std::function<void(std::size_t count, std::size_t bytes)> reserve;
  std::function<void(std::string_view element)> take;
  // When set, every element (of any kind) is handed as its value instead,
  // built one at a time, and `take` is not used (`reserve` gets 0 bytes);
  // returning false stops the handing.
  std::function<bool(Json&& element)> take_value = nullptr;
};

// parse_marking_repeats of `text` (released, left empty, once read), except
// that the array found by following the object keys `path` from the root is
// handed to `taker` and left an empty array in the value, when each key on
// the way is given once and every element of the array is a text. Returns
// whether the list was taken: when it was not (no such list, a key given
// twice, an element that is not a text (unless take_value is set), or a
// text read by the document road), the value is whole and the record reader
// judges it as ever.
struct TakenValue {
  Json value;  // discarded when the text is not one JSON value
  bool list_taken = false;
};
TakenValue parse_taking_list(std::string&& text, std::span<const std::string_view> path, const ListTaker& taker);

// An object's members as (key, value) pairs in document order, repeats
// included: the input of de::read_record_entries.
// Precondition: value.kind == kObject.
std::vector<std::pair<std::string, Json>> member_entries(const DocValue& value);

// Reads a record from a document value: an object member by member in
// document order, anything else (an array form, a wrong kind) as the record
// reader reads its Json.
template <de::IsRecord R>
Result<R> read_document(const DocValue& value) {
  if (value.kind == DocValue::Kind::kObject) return de::read_record_entries<R>(member_entries(value));
  constexpr std::size_t n = std::tuple_size_v<std::remove_cvref_t<decltype(de::Record<R>::fields)>>;
  if (value.kind == DocValue::Kind::kArray && value.elements.size() > n) {
    // The array form reads only the first n elements before the length check
    // refuses the rest: the others need no conversion (a long array of the
    // older stored form is not converted twice).
    Json head = Json::array();
    for (std::size_t i = 0; i < n; ++i) head.push_back(to_json(value.elements[i]));
    head.insert(head.end(), value.elements.size() - n, Json(nullptr));
    return de::read<R>(head);
  }
  return de::read<R>(to_json(value));
}

// Reads a list of records: each element as read_document reads it.
template <de::IsRecord R>
Result<std::vector<R>> read_document_list(const DocValue& value) {
  if (value.kind != DocValue::Kind::kArray) return de::read<std::vector<R>>(to_json(value));
  std::vector<R> out;
  out.reserve(value.elements.size());
  for (const auto& element : value.elements) {
    auto r = read_document<R>(element);
    if (!r) return r.err();
    out.push_back(std::move(*r));
  }
  return out;
}

}  // namespace tsl::doc
