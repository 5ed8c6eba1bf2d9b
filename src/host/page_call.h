// PageCall: one call of the page awaiting its answer.
//
// Made on the main thread from the script message and its reply handle; may
// then travel to any thread (a command task of the runtime, a dialog
// callback). answer() settles the page's promise exactly once: the first
// answer wins, later ones are ignored, and a PageCall destroyed unanswered
// rejects the promise with an internal-error text, so no promise is ever left
// pending. The WebKit calls themselves always run on the main thread.
//
// Two reply forms: kValue hands the page a script value made from the reply's
// JSON; kJsonText hands it the JSON text itself as one string, which the page
// parses. The text form costs one string copy however large the reply is,
// where a value costs an object per member built in this process and then
// serialised to the page's.
#pragma once

#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <string>

#include "lib/dispatcher.h"

namespace tsl::host {

enum class ReplyForm { kValue, kJsonText };

class PageEvents;

class PageCall {
 public:
  // `events`, when given, is flushed just before the reply is handed over,
  // so events emitted before the answer reach the page first.
  PageCall(WebKitScriptMessageReply* reply, JSCContext* context, ReplyForm form = ReplyForm::kValue,
           PageEvents* events = nullptr);
  ~PageCall();
  PageCall(const PageCall&) = delete;
  PageCall& operator=(const PageCall&) = delete;

  // Resolves with the JSON text (ok) or rejects with the text. Any thread.
  void answer(Outcome outcome);
  void resolve(const Json& value) { answer({true, to_compact_json(value)}); }
  void reject(std::string text) { answer({false, std::move(text)}); }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  ReplyForm form_;
  PageEvents* events_;
  std::atomic<bool> answered_{false};
};

using PageCallPtr = std::shared_ptr<PageCall>;

}  // namespace tsl::host
