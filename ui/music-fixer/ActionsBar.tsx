// The batch actions on the checked rows: "Set cover…", "Clear tags", "Tags
// from file name" with its template and live example, and "Rename from
// tags" with its template; then the last action's result.
//
// Test ids: mf-set-cover, mf-clear-tags, mf-tag-template, mf-tag-example,
// mf-tag-error, mf-tag-template-placeholders, mf-apply-tags,
// mf-rename-template, mf-rename-error, mf-rename-template-placeholders,
// mf-rename, mf-result, mf-result-failures.

import type { ReactNode } from "react";
import { fileStem } from "./nameTemplate";
import { RENAME_TEMPLATE_PLACEHOLDERS } from "./renameTemplate";
import { NAME_TEMPLATE_PLACEHOLDERS, matchStem, parseNameTemplate, placeholderList } from "../shared/names";
import { BUTTON } from "./Toolbar";
import { fileNameOf } from "../shared/pathText";
import { usePlacedNames } from "../shared/usePlacedNames";
import { useRenameOrders, useRenamePlan } from "./useRenamePlan";
import { useScreen, type MusicFixerStore } from "./screenStore";
import { checkedCount } from "./state";

// A template is a value the user typed: drawn as the tag form's fields are,
// in the text font at full contrast, not grey like a hint.
const FIELD =
  "w-64 rounded border border-slate-300 bg-white px-2 py-1 text-sm text-slate-900 dark:border-slate-600 dark:bg-slate-900 dark:text-slate-100";
const ERROR = "text-xs text-red-600 dark:text-red-400";
const LABEL = "text-xs font-semibold uppercase tracking-wide text-slate-500 dark:text-slate-400";

function TagExample({ store }: { store: MusicFixerStore }) {
  const template = useScreen(store, (s) => s.tagTemplate);
  const focused = useScreen(store, (s) => s.focusedPath ?? s.tracks[0]?.path ?? null);
  const parsed = parseNameTemplate(template);
  if (!parsed.ok) {
    return (
      <span className={ERROR} data-testid="mf-tag-error">
        {parsed.error}
      </span>
    );
  }
  if (focused === null) return null;
  const taken = matchStem(parsed.value, fileStem(focused));
  const text = taken.ok
    ? taken.value.length === 0
      ? "nothing to take"
      : taken.value.map(([field, value]) => `${field}: ${value}`).join(" · ")
    : taken.error;
  return (
    <span
      className={`min-w-0 truncate text-xs ${taken.ok ? "text-slate-600 dark:text-slate-300" : "text-amber-700 dark:text-amber-400"}`}
      title={`${fileNameOf(focused)} → ${text}`}
      data-testid="mf-tag-example"
    >
      {fileNameOf(focused)} → {text}
    </span>
  );
}

interface TemplateFieldProps {
  id: string;
  label: string;
  value: string;
  onChange: (text: string) => void;
  /** The placeholders the template may hold, listed under the field and on hover. */
  placeholders: readonly string[];
  /** The button that uses the template. */
  action: { label: string; testId: string; disabled: boolean; run: () => void };
  /** What follows the button: the example or the template's fault. */
  children?: ReactNode;
}

function TemplateField({ id, label, value, onChange, placeholders, action, children }: TemplateFieldProps) {
  const list = placeholderList(placeholders);
  return (
    <div className="flex flex-col gap-0.5">
      <div className="flex flex-wrap items-center gap-2">
        <label className={LABEL} htmlFor={id}>
          {label}
        </label>
        <input
          id={id}
          className={FIELD}
          value={value}
          spellCheck={false}
          title={`Placeholders: ${list}`}
          onChange={(e) => onChange(e.target.value)}
          data-testid={id}
        />
        <button type="button" className={BUTTON} disabled={action.disabled} onClick={action.run} data-testid={action.testId}>
          {action.label}
        </button>
        {children}
      </div>
      <p className="m-0 text-11px text-slate-500 dark:text-slate-400" data-testid={`${id}-placeholders`}>
        Placeholders: {list}
      </p>
    </div>
  );
}

export function ActionsBar({ store }: { store: MusicFixerStore }) {
  const checked = useScreen(store, checkedCount);
  const busy = useScreen(store, (s) => s.busy !== null || s.reading !== null || s.runProgress !== null);
  const tagTemplate = useScreen(store, (s) => s.tagTemplate);
  const renameTemplate = useScreen(store, (s) => s.renameTemplate);
  const result = useScreen(store, (s) => s.result);
  const plan = useRenamePlan(store);
  // Every checked row already named as the run would name it: nothing to rename.
  const nothingToRename = usePlacedNames(useRenameOrders(store))?.changed === 0;
  const tagTemplateOk = parseNameTemplate(tagTemplate).ok;
  const actions = store.getState();
  const off = busy || checked === 0;

  return (
    <div className="flex flex-col gap-2 rounded-xl border border-slate-200 bg-white p-2.5 dark:border-slate-700 dark:bg-slate-900">
      <div className="flex flex-wrap items-center gap-2">
        <span className={LABEL}>Checked rows</span>
        <button type="button" className={BUTTON} disabled={off} onClick={() => void actions.setCover()} data-testid="mf-set-cover">
          Set cover…
        </button>
        <button type="button" className={BUTTON} disabled={off} onClick={actions.askClearTags} data-testid="mf-clear-tags">
          Clear tags
        </button>
      </div>
      <TemplateField
        id="mf-tag-template"
        label="Tags from file name"
        value={tagTemplate}
        onChange={actions.setTagTemplate}
        placeholders={NAME_TEMPLATE_PLACEHOLDERS}
        action={{ label: "Apply", testId: "mf-apply-tags", disabled: off || !tagTemplateOk, run: () => void actions.applyTagsFromName() }}
      >
        <TagExample store={store} />
      </TemplateField>
      <TemplateField
        id="mf-rename-template"
        label="Rename from tags"
        value={renameTemplate}
        onChange={actions.setRenameTemplate}
        placeholders={RENAME_TEMPLATE_PLACEHOLDERS}
        action={{ label: "Rename", testId: "mf-rename", disabled: off || !plan.ok || nothingToRename, run: () => void actions.renameFromTags() }}
      >
        {!plan.ok && (
          <span className={ERROR} data-testid="mf-rename-error">
            {plan.error}
          </span>
        )}
      </TemplateField>
      {result && (
        <div className="text-sm text-slate-700 dark:text-slate-200" role="status" data-testid="mf-result">
          <span className="font-medium">{result.line}</span>
          {result.failures.length > 0 && (
            <ul className="m-0 mt-1 max-h-24 list-none overflow-y-auto p-0 text-xs text-red-600 dark:text-red-400" data-testid="mf-result-failures">
              {result.failures.map((f, i) => (
                <li key={i} className="break-all">
                  {f}
                </li>
              ))}
            </ul>
          )}
        </div>
      )}
    </div>
  );
}
