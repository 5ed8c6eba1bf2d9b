// The System Renamer's saved macros (kind "rule"): reading the list,
// loading one into the applied rules, deleting one or all, and saving the
// applied rules under a new name. Every change reads the list again, so it
// shows the back end's store as it now is.

import { errorText } from "../shared/bridge";
import { call, type CallFn } from "../shared/commands";
import type { RuleMacro } from "../shared/records";
import type { JsonValue } from "../shared/bridge";
import { deleteAllRuleMacros, fetchRuleMacros } from "../shared/ruleMacros";
import type { AppliedRule } from "./rules";
import type { ScreenData } from "./state";
import type { Slice } from "../shared/storeSlices";

export const MACRO_KIND = "rule";
export const NO_RULES_TO_SAVE = "Add at least one rule before saving.";

/** The macros of kind "rule", in the back end's order. */
export function fetchMacros(call: CallFn): Promise<RuleMacro[]> {
  return fetchRuleMacros(call, MACRO_KIND);
}

/** The list read when the screen opens: a failure gives an empty list, silently. */
export async function loadMacrosQuietly(call: CallFn): Promise<RuleMacro[]> {
  try {
    return await fetchMacros(call);
  } catch {
    return [];
  }
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

/**
 * The applied rules a macro's chain gives: a copy of every entry, each with
 * a copy of its parameters (an empty set when it has none); null when the
 * chain is not a list.
 */
export function rulesOfMacro(macro: Pick<RuleMacro, "rule_chain">): AppliedRule[] | null {
  const chain = macro.rule_chain;
  if (!Array.isArray(chain)) return null;
  return chain.map((entry) => {
    const e = isObject(entry) ? entry : {};
    return { ...e, parameters: isObject(e.parameters) ? { ...e.parameters } : {} } as AppliedRule;
  });
}

/** Deletes one macro and reads the list again. */
export async function deleteMacro(call: CallFn, macroId: string): Promise<RuleMacro[]> {
  await call("delete_rule_macro", { macroId });
  return fetchMacros(call);
}

/** Reads the list afresh and deletes every macro of it, all at once. */
export function deleteAllMacros(call: CallFn): Promise<void> {
  return deleteAllRuleMacros(call, MACRO_KIND);
}

/** Saves the applied rules (names included) as a new macro and reads the list again. */
export async function saveMacro(call: CallFn, name: string, appliedRules: readonly AppliedRule[]): Promise<RuleMacro[]> {
  if (appliedRules.length === 0) throw NO_RULES_TO_SAVE;
  await call("save_rule_macro", {
    macroId: null,
    name,
    description: "",
    ruleChain: appliedRules as unknown as JsonValue,
    macroKind: MACRO_KIND,
  });
  return fetchMacros(call);
}

// ---------------------------------------------------------------------------
// The screen's side

export interface MacroActions {
  /** When the screen opens. */
  loadMacros: () => Promise<void>;
  /** A click on a macro's name. */
  pickMacro: (macro: RuleMacro) => void;
  /** The confirmed "Delete macro?" question; a failure goes to the banner. */
  deleteMacroConfirmed: (macro: RuleMacro) => Promise<void>;
  /** The confirmed "Delete all macros?" question; a failure goes to the banner. */
  deleteAllConfirmed: () => Promise<void>;
  /** SaveMacroDialog's onSave: rejects with the text the dialog shows. */
  saveAsMacro: (name: string) => Promise<void>;
}

export const macroSlice: Slice<ScreenData & MacroActions, MacroActions> = (set, get) => ({
  loadMacros: async () => set({ savedMacros: await loadMacrosQuietly(call) }),

  pickMacro: (macro) => {
    const rules = rulesOfMacro(macro);
    if (!rules) return;
    set({ appliedRules: rules, ...(get().listRows.length > 0 ? { previewActive: true } : {}) });
  },

  deleteMacroConfirmed: async (macro) => {
    try {
      set({ savedMacros: await deleteMacro(call, macro.macro_id), errorBanner: null });
    } catch (reason) {
      set({ errorBanner: errorText(reason) });
    }
  },

  deleteAllConfirmed: async () => {
    try {
      await deleteAllMacros(call);
      set({ savedMacros: [], errorBanner: null });
    } catch (reason) {
      set({ errorBanner: errorText(reason) });
    }
  },

  saveAsMacro: async (name) => {
    set({ savedMacros: await saveMacro(call, name, get().appliedRules) });
  },
});
