// The screen's side of the applied rules: adding (with the trim-length
// question), removing.

import { trimLengthQuestion, type AppliedRule } from "./rules";
import type { ScreenData } from "./state";
import type { Slice } from "../shared/storeSlices";

export interface RuleListActions {
  /** The builder's onAddRule. */
  addRule: (rule: AppliedRule) => void;
  /** The builder's onRemoveRule. */
  removeRule: (position: number) => void;
  /** The trim-length question's answer. */
  answerTrim: (add: boolean) => void;
}

export const ruleListSlice: Slice<ScreenData & RuleListActions, RuleListActions> = (set, get) => {
  const append = (rule: AppliedRule) =>
    set((s) => ({
      appliedRules: [...s.appliedRules, { ...rule, parameters: { ...rule.parameters } }],
      ...(s.listRows.length > 0 ? { previewActive: true } : {}),
    }));

  return {
    addRule: (rule) => {
      const question = trimLengthQuestion(
        rule,
        get().listRows.map((r) => r.name),
      );
      if (question) set({ pendingTrim: { rule, ...question } });
      else append(rule);
    },
    removeRule: (position) =>
      set((s) => ({
        appliedRules: s.appliedRules.filter((_, i) => i !== position),
        ...(s.listRows.length > 0 ? { previewActive: true } : {}),
      })),
    answerTrim: (add) => {
      const pending = get().pendingTrim;
      set({ pendingTrim: null });
      if (add && pending) append(pending.rule);
    },
  };
};
