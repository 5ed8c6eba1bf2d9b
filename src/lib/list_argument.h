// A command whose one argument is a list too large to hold twice (a batch of
// a million orders): its elements are handed to the command one by one as
// they are read, never built as one value of the whole list.
//
//   Reply body(Invocation& inv) {
//     OrderList orders;
//     return with_list_argument<ExecuteItem>(
//         inv, "items", [&](std::size_t count) { orders.reserve(count); },
//         [&](ExecuteItem item) { orders.push_back(item.original_path, item.new_name); },
//         [&](Invocation& rest) { return run(rest, orders); });   // reads "strategy" from `rest`
//   }
//
// Rules:
//  1. The list is read as Invocation::arg<std::vector<T>> reads it, with its
//     errors (missing, given twice, not a list, the first element that is
//     not a T); the first error ends the call before `body` runs.
//  2. From a call that came as text (the command's row sets
//     reads_args_text), each element is read from the text alone, one value
//     at a time (doc::parse_taking_list); from a call that came as a value,
//     each element's value is freed once read.
//  3. `body` then reads the other arguments from the Invocation it is given,
//     and its reply, JSON text included, is the call's.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "lib/dispatcher.h"
#include "lib/document_json.h"
#include "lib/freed_memory.h"

namespace tsl {

template <class T, class Reserve, class Take, class Body>
Reply with_list_argument(Invocation& inv, std::string_view key, Reserve&& reserve, Take&& take, Body&& body) {
  std::size_t count = 0;
  auto counted = [&](T element) {
    ++count;
    take(std::move(element));
  };
  auto from_value = [&](Invocation& call) -> Reply {
    if (auto read = call.arg_each<T>(key, counted); !read) return read.err();
    hand_back_freed_blocks(count);  // the elements' values, freed while read
    return body(call);
  };
  std::optional<std::string> text = inv.take_args_text();
  if (!text) return from_value(inv);
  std::optional<std::string> failed;
  const std::string_view path[] = {key};
  doc::ListTaker taker{[&](std::size_t n, std::size_t) { reserve(n); }, nullptr, [&](Json&& element) {
                         auto r = de::Reader<T>::read(element);
                         if (!r) {
                           failed = r.error();
                           return false;
                         }
                         counted(std::move(*r));
                         return true;
                       }};
  doc::TakenValue args = doc::parse_taking_list(std::move(*text), path, taker);
  if (args.value.is_discarded()) return Err(kArgsNotJsonText);
  Invocation own(inv.app(), inv.command(), args.value, inv.arg_keys());
  if (failed) return Err(own.args_error(key, *failed));
  Reply reply = args.list_taken ? body(own) : from_value(own);
  if (auto& written = own.json_text_reply()) inv.reply_with_json_text(std::move(*written));
  return reply;
}

}  // namespace tsl
