// The saved macros of one kind ("rule", "media_template", ...): reading the
// list and deleting every macro of it.

import type { CallFn } from "./commands";
import type { RuleMacro } from "./records";

/** The macros of `kind`, in the back end's order. */
export async function fetchRuleMacros(call: CallFn, kind: string): Promise<RuleMacro[]> {
  return (await call("get_rule_macros", { macroKind: kind })) ?? [];
}

/** Reads the list afresh and deletes every macro of it, all at once. */
export async function deleteAllRuleMacros(call: CallFn, kind: string): Promise<void> {
  const macros = await fetchRuleMacros(call, kind);
  await Promise.all(macros.map((m) => call("delete_rule_macro", { macroId: m.macro_id })));
}
