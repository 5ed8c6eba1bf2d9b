// Templates saved as macros of the kind "media_template": a one-element
// chain [{"id": "photo_template", "name": "Photo Template", "parameters":
// {"template": ...}}]. Listed when the screen opens and after each save or
// delete; deleting asks first (the two ConfirmDialog questions), and so does
// saving under a name already saved (letter case aside), which replaces it.

import { errorText } from "../shared/bridge";
import { call } from "../shared/commands";
import type { RuleMacro } from "../shared/records";
import type { JsonValue } from "../shared/bridge";
import { deleteAllRuleMacros, fetchRuleMacros } from "../shared/ruleMacros";
import type { NamingActions } from "./naming";
import type { ScreenData } from "./state";
import type { Slice } from "../shared/storeSlices";

export const MACRO_KIND = "media_template";
export const TEMPLATE_RULE_ID = "photo_template";

export function templateChain(template: string): JsonValue {
  return [{ id: TEMPLATE_RULE_ID, name: "Photo Template", parameters: { template } }];
}

/** The template a saved macro holds, or null when its chain is not a photo template. */
export function templateOf(macro: RuleMacro): string | null {
  const chain = macro.rule_chain;
  if (!Array.isArray(chain) || chain.length === 0) return null;
  const first = chain[0];
  if (first === null || typeof first !== "object" || Array.isArray(first) || first.id !== TEMPLATE_RULE_ID) return null;
  const params = first.parameters;
  if (params === null || typeof params !== "object" || Array.isArray(params)) return null;
  return typeof params.template === "string" ? params.template : null;
}

export interface MacroActions {
  /** When the screen opens: a failure gives an empty list, silently. */
  loadMacros: () => Promise<void>;
  /** A click on a saved template's name. */
  pickMacro: (macro: RuleMacro) => void;
  openSaveMacro: (open: boolean) => void;
  /** SaveMacroDialog's onSave: rejects with the text the dialog shows. */
  saveMacro: (name: string) => Promise<void>;
  /** The answer to "Replace template?". */
  answerReplace: (replace: boolean) => void;
  askDeleteMacro: (macro: RuleMacro | null) => void;
  confirmDeleteMacro: () => Promise<void>;
  askDeleteAllMacros: (open: boolean) => void;
  confirmDeleteAllMacros: () => Promise<void>;
}

/** The saved template of that name, letter case aside. */
export function sameNamed(macros: readonly RuleMacro[], name: string): RuleMacro | undefined {
  const wanted = name.toLowerCase();
  return macros.find((m) => m.name.toLowerCase() === wanted);
}

export const takenNameText = (name: string) => `"${name}" is saved already: choose another name, or replace it.`;
export const replaceMessage = (name: string) => `A template named "${name}" is saved already. Replace it with this template?`;

const listMacros = () => fetchRuleMacros(call, MACRO_KIND);

export const macroSlice: Slice<ScreenData & MacroActions & Pick<NamingActions, "setTemplate">, MacroActions> = (set, get) => ({
  loadMacros: async () => {
    try {
      set({ savedMacros: await listMacros() });
    } catch {
      set({ savedMacros: [] });
    }
  },

  pickMacro: (macro) => {
    const template = templateOf(macro);
    if (template !== null) get().setTemplate(template);
  },

  openSaveMacro: (open) => set({ saveMacroOpen: open }),

  saveMacro: async (name) => {
    const s = get();
    if (s.parsed.error !== null) throw s.parsed.error;
    const saved = sameNamed(s.savedMacros, name);
    if (saved) {
      const replace = await new Promise<boolean>((resolve) => set({ replacingMacro: { name: saved.name, resolve } }));
      set({ replacingMacro: null });
      if (!replace) throw takenNameText(saved.name);
    }
    await call("save_rule_macro", {
      macroId: saved?.macro_id ?? null,
      name,
      description: "",
      ruleChain: templateChain(s.template),
      macroKind: MACRO_KIND,
    });
    set({ savedMacros: await listMacros() });
  },

  answerReplace: (replace) => get().replacingMacro?.resolve(replace),

  askDeleteMacro: (macro) => set({ deletingMacro: macro }),

  confirmDeleteMacro: async () => {
    const macro = get().deletingMacro;
    set({ deletingMacro: null });
    if (!macro) return;
    try {
      await call("delete_rule_macro", { macroId: macro.macro_id });
      set({ savedMacros: await listMacros(), errorBanner: null });
    } catch (reason) {
      set({ errorBanner: errorText(reason) });
    }
  },

  askDeleteAllMacros: (open) => set({ deletingAllMacros: open }),

  confirmDeleteAllMacros: async () => {
    set({ deletingAllMacros: false });
    try {
      await deleteAllRuleMacros(call, MACRO_KIND);
      set({ savedMacros: [], errorBanner: null });
    } catch (reason) {
      set({ errorBanner: errorText(reason) });
    }
  },
});
