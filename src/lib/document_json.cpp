#include "lib/document_json.h"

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

Json parse_marking_repeats(std::string_view text) {
  auto document = parse_document(text);
  return document ? to_json(std::move(*document)) : Json(Json::value_t::discarded);
}

std::vector<std::pair<std::string, Json>> member_entries(const DocValue& value) {
  std::vector<std::pair<std::string, Json>> entries;
  entries.reserve(value.keys.size());
  for (std::size_t i = 0; i < value.keys.size(); ++i) entries.emplace_back(value.keys[i], to_json(value.elements[i]));
  return entries;
}

}  // namespace tsl::doc
