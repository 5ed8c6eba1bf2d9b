// Names a new saved macro. The screens give the title and what saving does;
// the dialog trims the name, refuses an empty one, shows the failure of
// `onSave` and stays open after it, and closes only through `onClose`.
//
// Test ids: save-macro-dialog, save-macro-close, save-macro-name,
// save-macro-error, save-macro-cancel, save-macro-save.

import { useEffect, useRef, useState } from "react";
import { DialogHeading, FILLED_BUTTON, OUTLINED_BUTTON, Overlay } from "./Overlay";

export interface SaveMacroDialogProps {
  title: string;
  /** The field's label ("Macro name" unless given). */
  fieldLabel?: string;
  placeholder?: string;
  open: boolean;
  onClose: () => void;
  /** Given the trimmed name; may reject with an error or a text. */
  onSave: (name: string) => Promise<unknown> | unknown;
  saveLabel?: string;
}

/**
 * The text shown for a failed save: the failure when it is a text, an
 * error's own message, else its text form; "Failed to save." when blank.
 */
export function saveFailureText(reason: unknown): string {
  const text = typeof reason === "string" ? reason : reason instanceof Error ? reason.message : String(reason);
  return text.trim() === "" ? "Failed to save." : text;
}

const FOCUS_DELAY_MS = 50;

export function SaveMacroDialog({ title, fieldLabel = "Macro name", placeholder = "Name", open, onClose, onSave, saveLabel = "Save" }: SaveMacroDialogProps) {
  const [name, setName] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const field = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (!open) return;
    setName("");
    setError(null);
    setSaving(false);
    const timer = setTimeout(() => field.current?.focus(), FOCUS_DELAY_MS);
    return () => clearTimeout(timer);
  }, [open]);

  if (!open) return null;

  const save = async () => {
    if (saving) return;
    const trimmed = name.trim();
    if (trimmed === "") {
      setError("Please enter a name.");
      return;
    }
    setError(null);
    setSaving(true);
    try {
      await onSave(trimmed);
      setSaving(false);
      onClose();
    } catch (reason) {
      setError(saveFailureText(reason));
      setSaving(false);
    }
  };

  return (
    <Overlay labelledBy="save-macro-title" testId="save-macro-dialog" onBackdrop={onClose} layer="alert">
      <div className="mx-4 w-full max-w-[24rem] rounded-xl border border-slate-200 bg-white p-5 shadow-2xl dark:border-slate-700 dark:bg-slate-800">
        <div className="flex items-start justify-between gap-2">
          <DialogHeading id="save-macro-title">{title}</DialogHeading>
          <button
            type="button"
            aria-label="Close"
            className="rounded px-1.5 text-slate-500 hover:bg-slate-100 dark:text-slate-400 dark:hover:bg-slate-700"
            onClick={onClose}
            data-testid="save-macro-close"
          >
            ✕
          </button>
        </div>
        <label className="mb-1 block text-sm text-slate-700 dark:text-slate-300" htmlFor="save-macro-name">
          {fieldLabel}
        </label>
        <input
          id="save-macro-name"
          ref={field}
          type="text"
          autoComplete="off"
          placeholder={placeholder}
          value={name}
          disabled={saving}
          onChange={(e) => setName(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              void save();
            }
          }}
          className="w-full rounded-lg border border-slate-300 bg-white px-3 py-2 text-sm text-slate-900 disabled:opacity-60 dark:border-slate-600 dark:bg-slate-900 dark:text-slate-100"
          data-testid="save-macro-name"
        />
        {error && (
          <p className="mb-0 mt-2 text-sm text-red-600 dark:text-red-400" data-testid="save-macro-error">
            {error}
          </p>
        )}
        <div className="mt-4 flex justify-end gap-2">
          <button type="button" className={OUTLINED_BUTTON} onClick={onClose} data-testid="save-macro-cancel">
            Cancel
          </button>
          <button type="button" className={FILLED_BUTTON} disabled={saving} onClick={() => void save()} data-testid="save-macro-save">
            {saving ? "Saving…" : saveLabel}
          </button>
        </div>
      </div>
    </Overlay>
  );
}
