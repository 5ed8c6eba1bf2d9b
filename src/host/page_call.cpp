/*
 * Settles a page call from whichever thread answers it: an atomic flag picks the single winner,
 * which posts the held WebKit references to the main thread, where queued events are flushed and
 * the promise is resolved or rejected.
 */
#include "host/page_call.h"

#include "host/main_thread.h"
#include "host/page_events.h"

namespace tsl::host {

namespace {

void deliver(WebKitScriptMessageReply* reply, JSCContext* context, ReplyForm form, const Outcome& outcome) {
  JSCValue* value = nullptr;
  if (outcome.ok)
    value = form == ReplyForm::kJsonText ? jsc_value_new_string(context, outcome.payload.c_str())
                                         : jsc_value_new_from_json(context, outcome.payload.c_str());
  if (outcome.ok && value != nullptr) {
    webkit_script_message_reply_return_value(reply, value);
  } else {
    // An ok outcome lands here too when its payload could not be made into a value.
    webkit_script_message_reply_return_error_message(
        reply, outcome.ok ? "internal error: the reply is not JSON" : outcome.payload.c_str());
  }
  if (value) g_object_unref(value);
  webkit_script_message_reply_unref(reply);
  g_object_unref(context);
}

}  // namespace

PageCall::PageCall(WebKitScriptMessageReply* reply, JSCContext* context, ReplyForm form, PageEvents* events)
    : reply_(webkit_script_message_reply_ref(reply)),
      context_(JSC_CONTEXT(g_object_ref(context))),
      form_(form),
      events_(events) {}

PageCall::~PageCall() { answer({false, kUnansweredCallText}); }

void PageCall::answer(Outcome outcome) {
  if (answered_.exchange(true)) return;
  WebKitScriptMessageReply* reply = reply_;
  JSCContext* context = context_;
  reply_ = nullptr;
  context_ = nullptr;
  // Captures copies, not this: the destructor also comes through here, so the PageCall may be gone
  // before the closure runs.
  post_to_main([reply, context, form = form_, events = events_, outcome = std::move(outcome)] {
    if (events != nullptr) events->flush();
    deliver(reply, context, form, outcome);
  });
}

}  // namespace tsl::host
