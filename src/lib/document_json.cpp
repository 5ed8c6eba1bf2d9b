#include "lib/document_json.h"

#include <simdjson.h>

#include <cstdint>
#include <exception>
#include <type_traits>
#include <unordered_set>
#include <utility>

namespace tsl::doc {
namespace {

// Builds a DocValue from nlohmann's SAX events. The stack holds the open
// arrays and objects, outermost first; only the innermost one gains parts
// while it is open, so pointers to its ancestors stay valid.
class Builder {
 public:
  using binary_t = Json::binary_t;

  bool null() { return scalar(Json(nullptr)); }
  bool boolean(bool v) { return scalar(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return scalar(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return scalar(Json(v)); }
  bool number_float(Json::number_float_t v, const std::string&) { return scalar(Json(v)); }
  bool string(std::string& v) { return scalar(Json(std::move(v))); }
  bool binary(binary_t&) { return false; }  // never produced by JSON text

  bool start_object(std::size_t) { return open(DocValue::Kind::kObject); }
  bool key(std::string& k) {
    stack_.back()->keys.push_back(std::move(k));
    stack_.back()->elements.emplace_back();
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(DocValue::Kind::kArray); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  std::optional<DocValue> take() { return std::move(root_); }

 private:
  // Where the next value goes: the root, the next element of the open array,
  // or the member that the last key() of the open object started.
  DocValue* place() {
    if (stack_.empty()) return &root_.emplace();
    DocValue* top = stack_.back();
    if (top->kind == DocValue::Kind::kArray) return &top->elements.emplace_back();
    return &top->elements.back();
  }
  bool scalar(Json v) {
    place()->scalar = std::move(v);
    return true;
  }
  bool open(DocValue::Kind kind) {
    if (stack_.size() >= kMaxDepth) return false;
    DocValue* v = place();
    v->kind = kind;
    stack_.push_back(v);
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  std::optional<DocValue> root_;
  std::vector<DocValue*> stack_;
};

}  // namespace

std::optional<DocValue> parse_document(std::string_view text) {
  // nlohmann skips a leading byte-order mark; a stored text with one is not
  // a JSON value by the rule above.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  Builder builder;
  try {
    if (!Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json,
                         /*strict=*/true, /*ignore_comments=*/false))
      return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return builder.take();
}

namespace {

// Shared by both forms of to_json: the parts are copied from a const value,
// moved out of a temporary one.
template <class Value>
Json convert(Value&& value) {
  constexpr bool moving = !std::is_lvalue_reference_v<Value>;
  auto part = [](auto& p) -> decltype(auto) {
    if constexpr (moving) return std::move(p);
    else return std::as_const(p);
  };
  switch (value.kind) {
    case DocValue::Kind::kScalar: return part(value.scalar);
    case DocValue::Kind::kArray: {
      Json out = Json::array();
      out.get_ref<Json::array_t&>().reserve(value.elements.size());
      for (auto& element : value.elements) out.push_back(convert(part(element)));
      return out;
    }
    case DocValue::Kind::kObject: break;
  }
  Json out = Json::object();
  std::unordered_set<std::string_view> seen;
  for (std::size_t i = 0; i < value.keys.size(); ++i) {
    const std::string& key = value.keys[i];
    if (!seen.insert(key).second) {
      out[key] = Json(Json::value_t::discarded);
      continue;
    }
    out[key] = convert(part(value.elements[i]));
  }
  return out;
}

}  // namespace

Json to_json(const DocValue& value) { return convert(value); }
Json to_json(DocValue&& value) { return convert(std::move(value)); }

namespace {

// The fast road of parse_marking_repeats for a large argument text (a
// preview of a million paths): simdjson parses the text and its tree is
// turned straight into the Json value, without the document tree in
// between. It gives up (and the document road decides) on every simdjson
// error, on nesting past kMaxDepth, and on a text that may spell a number
// "-0" (which the JSON library reads as a signed zero, simdjson as any other
// zero). A non-negative integer is unsigned, as the JSON library has it.
class FastReader {
 public:
  // `owned`, when given, holds `text` and is released once simdjson has
  // read it, before the value is built.
  FastReader(std::string_view text, std::string* owned) : text_(text), owned_(owned) {}
  // The same, taking the list at `path` out (see parse_taking_list).
  FastReader(std::string_view text, std::string* owned, std::span<const std::string_view> path, const ListTaker* taker)
      : text_(text), owned_(owned), path_(path), taker_(taker) {}

  bool list_taken() const { return list_taken_; }

  std::optional<Json> read() {
    if (may_spell_minus_zero()) return std::nullopt;
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    // The caller's text needs no padded copy when it has room after it.
    bool padded = owned_ != nullptr && owned_->capacity() >= owned_->size() + simdjson::SIMDJSON_PADDING;
    if (parser.parse(text_.data(), text_.size(), !padded).get(root)) return std::nullopt;
    if (!depth_within(root, 0)) return std::nullopt;
    // From here on the value is built and nothing can refuse it.
    if (owned_ != nullptr) std::string().swap(*owned_);
    if (taker_ != nullptr) take_list(root);
    Json out;
    convert(root, out, list_taken_ ? 0 : std::string_view::npos);
    return out;
  }

 private:
  // A "-0" that may be a number: followed by what may end a number.
  bool may_spell_minus_zero() const {
    for (std::size_t at = text_.find("-0"); at != std::string_view::npos; at = text_.find("-0", at + 1)) {
      if (at + 2 == text_.size()) return true;
      char next = text_[at + 2];
      if (next == ',' || next == ']' || next == '}' || next == ' ' || next == '\t' || next == '\n' || next == '\r')
        return true;
    }
    return false;
  }

  static bool depth_within(simdjson::dom::element value, std::size_t depth) {
    using Type = simdjson::dom::element_type;
    if (value.type() == Type::ARRAY) {
      if (depth >= kMaxDepth) return false;
      simdjson::dom::array array = value.get_array().value_unsafe();
      for (simdjson::dom::element element : array)
        if (!depth_within(element, depth + 1)) return false;
    } else if (value.type() == Type::OBJECT) {
      if (depth >= kMaxDepth) return false;
      simdjson::dom::object object = value.get_object().value_unsafe();
      for (simdjson::dom::key_value_pair member : object)
        if (!depth_within(member.value, depth + 1)) return false;
    }
    return true;
  }

  // Hands the list at path_ to the taker when every key on the way is given
  // once and every element is a text.
  void take_list(simdjson::dom::element root) {
    simdjson::dom::element at = root;
    for (std::string_view key : path_) {
      if (at.type() != simdjson::dom::element_type::OBJECT) return;
      std::size_t found = 0;
      simdjson::dom::object object = at.get_object().value_unsafe();
      for (simdjson::dom::key_value_pair member : object) {
        if (member.key != key) continue;
        if (++found > 1) return;
        at = member.value;
      }
      if (found != 1) return;
    }
    if (at.type() != simdjson::dom::element_type::ARRAY) return;
    simdjson::dom::array list = at.get_array().value_unsafe();
    if (taker_->take_value) {
      taker_->reserve(list.size(), 0);
      list_taken_ = true;
      for (simdjson::dom::element element : list) {
        Json value;
        convert(element, value);
        if (!taker_->take_value(std::move(value))) break;
      }
      return;
    }
    std::size_t bytes = 0;
    for (simdjson::dom::element element : list) {
      if (element.type() != simdjson::dom::element_type::STRING) return;
      bytes += element.get_string().value_unsafe().size();
    }
    taker_->reserve(list.size(), bytes);
    for (simdjson::dom::element element : list) taker_->take(element.get_string().value_unsafe());
    list_taken_ = true;
  }

  // `step` is how far along path_ `value` lies when it lies on it (npos when
  // not): the taken list itself is built empty.
  void convert(simdjson::dom::element value, Json& out, std::size_t step = std::string_view::npos) const {
    if (step == path_.size()) {
      out = Json::array();
      return;
    }
    using Type = simdjson::dom::element_type;
    switch (value.type()) {
      case Type::ARRAY: {
        simdjson::dom::array array = value.get_array().value_unsafe();
        out = Json::array();
        auto& elements = out.get_ref<Json::array_t&>();
        elements.reserve(array.size());
        for (simdjson::dom::element element : array) convert(element, elements.emplace_back());
        return;
      }
      case Type::OBJECT: {
        out = Json::object();
        simdjson::dom::object object = value.get_object().value_unsafe();
        for (simdjson::dom::key_value_pair member : object) {
          Json element;
          convert(member.value, element,
                  step != std::string_view::npos && member.key == path_[step] ? step + 1 : std::string_view::npos);
          // A repeated key keeps its first place with a discarded value, as
          // on the document road.
          auto seen = out.find(member.key);
          if (seen != out.end()) *seen = Json(Json::value_t::discarded);
          else out.emplace(std::string(member.key), std::move(element));
        }
        return;
      }
      case Type::STRING:
        out = std::string(value.get_string().value_unsafe());
        return;
      case Type::INT64: {
        std::int64_t v = value.get_int64().value_unsafe();
        out = v >= 0 ? Json(static_cast<std::uint64_t>(v)) : Json(v);
        return;
      }
      case Type::UINT64:
        out = value.get_uint64().value_unsafe();
        return;
      case Type::DOUBLE:
        out = value.get_double().value_unsafe();
        return;
      case Type::BOOL:
        out = value.get_bool().value_unsafe();
        return;
      case Type::NULL_VALUE:
        out = nullptr;
        return;
    }
  }

  std::string_view text_;
  std::string* owned_;
  std::span<const std::string_view> path_;
  const ListTaker* taker_ = nullptr;
  bool list_taken_ = false;
};

// Below this size the document road is as quick.
constexpr std::size_t kFastReadBytes = 64 * 1024;

}  // namespace

namespace {

Json parse_marking_repeats(std::string_view text, std::string* owned) {
  if (text.size() >= kFastReadBytes && !text.starts_with("\xEF\xBB\xBF")) {
    try {
      if (auto fast = FastReader(text, owned).read()) return std::move(*fast);
    } catch (const std::exception&) {
      // Out of memory: the text is no value we can hold, as on the other road.
      if (owned != nullptr && owned->empty()) return Json(Json::value_t::discarded);
    }
  }
  auto document = parse_document(text);
  return document ? to_json(std::move(*document)) : Json(Json::value_t::discarded);
}

}  // namespace

Json parse_marking_repeats(std::string_view text) { return parse_marking_repeats(text, nullptr); }

Json parse_marking_repeats(std::string&& text) {
  if (text.size() >= kFastReadBytes) text.reserve(text.size() + simdjson::SIMDJSON_PADDING);
  return parse_marking_repeats(text, &text);
}

TakenValue parse_taking_list(std::string&& text, std::span<const std::string_view> path, const ListTaker& taker) {
  if (!text.starts_with("\xEF\xBB\xBF")) {
    text.reserve(text.size() + simdjson::SIMDJSON_PADDING);
    try {
      FastReader reader(text, &text, path, &taker);
      if (auto fast = reader.read()) return {std::move(*fast), reader.list_taken()};
    } catch (const std::exception&) {
      if (text.empty()) return {Json(Json::value_t::discarded), false};
    }
  }
  auto document = parse_document(text);
  return {document ? to_json(std::move(*document)) : Json(Json::value_t::discarded), false};
}

std::vector<std::pair<std::string, Json>> member_entries(const DocValue& value) {
  std::vector<std::pair<std::string, Json>> entries;
  entries.reserve(value.keys.size());
  for (std::size_t i = 0; i < value.keys.size(); ++i) entries.emplace_back(value.keys[i], to_json(value.elements[i]));
  return entries;
}

}  // namespace tsl::doc
