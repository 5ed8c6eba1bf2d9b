// The saved macros of step "2", under the rule builder: load one with a
// click on its name, delete one or all after a question, save the applied
// rules as a new one. Every button is disabled while a run is in progress.
//
// Test ids: macro-list, macro-delete-all, macro-item (data-macro-id),
// macro-load, macro-delete, save-as-macro; the questions are ConfirmDialog's
// and the name dialog is SaveMacroDialog's.

import { useState } from "react";
import { ConfirmDialog } from "../shared/ConfirmDialog";
import { MacroRow } from "../shared/MacroRow";
import { SaveMacroDialog } from "../shared/SaveMacroDialog";
import type { RuleMacro } from "../shared/records";
import { deleteAllMessage, deleteMacroMessage } from "../shared/macroQuestions";
import type { MacroActions } from "./macros";

export interface MacroListProps {
  macros: readonly RuleMacro[];
  disabled: boolean;
  actions: Pick<MacroActions, "pickMacro" | "deleteMacroConfirmed" | "deleteAllConfirmed" | "saveAsMacro">;
}

type Question = { kind: "one"; macro: RuleMacro } | { kind: "all"; count: number } | null;

const LOAD =
  "min-w-0 flex-1 truncate rounded-md border border-slate-200 px-2 py-1 text-left text-sm text-slate-800 enabled:hover:bg-slate-50 disabled:opacity-50 dark:border-slate-700 dark:text-slate-100 dark:enabled:hover:bg-slate-800";
const DELETE =
  "rounded-md px-2 py-1 text-sm text-slate-500 enabled:hover:bg-red-50 enabled:hover:text-red-600 disabled:opacity-50 dark:text-slate-400 dark:enabled:hover:bg-red-950/50";
const LINK = "text-xs text-sky-700 enabled:hover:underline disabled:opacity-40 dark:text-sky-400";

export function MacroList({ macros, disabled, actions }: MacroListProps) {
  const [question, setQuestion] = useState<Question>(null);
  const [saving, setSaving] = useState(false);

  const confirm = async () => {
    const asked = question;
    if (!asked) return;
    try {
      if (asked.kind === "one") await actions.deleteMacroConfirmed(asked.macro);
      else await actions.deleteAllConfirmed();
    } finally {
      setQuestion(null);
    }
  };

  return (
    <div className="flex flex-col gap-2" data-testid="macro-list">
      {macros.length > 0 && (
        <>
          <div className="flex items-center justify-between">
            <span className="text-xs font-medium text-slate-600 dark:text-slate-300">Saved macros (click to load)</span>
            <button
              type="button"
              className={LINK}
              disabled={disabled}
              onClick={() => setQuestion({ kind: "all", count: macros.length })}
              data-testid="macro-delete-all"
            >
              Delete all
            </button>
          </div>
          <ul className="m-0 flex max-h-[120px] list-none flex-col gap-1 overflow-y-auto p-0">
            {macros.map((macro) => (
              <MacroRow
                key={macro.macro_id}
                name={macro.name}
                disabled={disabled}
                loadClass={LOAD}
                deleteClass={DELETE}
                loadTestId="macro-load"
                deleteTestId="macro-delete"
                onLoad={() => actions.pickMacro(macro)}
                onDelete={() => setQuestion({ kind: "one", macro })}
                itemProps={{ "data-testid": "macro-item", "data-macro-id": macro.macro_id }}
              />
            ))}
          </ul>
        </>
      )}
      <button
        type="button"
        className="self-start rounded-lg border border-slate-300 px-3 py-1.5 text-sm text-slate-800 enabled:hover:bg-slate-50 disabled:opacity-50 dark:border-slate-600 dark:text-slate-100 dark:enabled:hover:bg-slate-800"
        disabled={disabled}
        onClick={() => setSaving(true)}
        data-testid="save-as-macro"
      >
        Save as macro
      </button>
      <ConfirmDialog
        open={question !== null}
        title={question?.kind === "all" ? "Delete all macros?" : "Delete macro?"}
        message={question === null ? "" : question.kind === "all" ? deleteAllMessage(question.count) : deleteMacroMessage(question.macro.name)}
        confirmLabel={question?.kind === "all" ? "Delete all" : "Delete"}
        cancelLabel="Cancel"
        onConfirm={() => void confirm()}
        onCancel={() => setQuestion(null)}
      />
      <SaveMacroDialog
        title="Save as macro"
        placeholder="e.g. Numbered files"
        saveLabel="Save"
        open={saving}
        onClose={() => setSaving(false)}
        onSave={actions.saveAsMacro}
      />
    </div>
  );
}
