// Step "2": the name template with a button per token, its error, the saved
// templates, and the Rename button (with the number of files it renames) and
// the progress: the run's, or the dates of the loaded rows being read.
//
// Test ids: template-field, template-error, token-{token}, saved-templates, load-macro,
// delete-macro, delete-all-macros, save-template, rename-button, run-progress, run-progress-text.

import { useRef } from "react";
import { MacroRow } from "../shared/MacroRow";
import { StepHeading } from "../shared/StepHeading";
import { TEMPLATE_TOKENS } from "./template";
import { useScreen, type MediaRenamerState, type MediaRenamerStore } from "./screenStore";

const TOKEN_BUTTON =
  "rounded-md border border-slate-300 px-1.5 py-0.5 text-xs text-slate-700 enabled:hover:bg-slate-100 disabled:opacity-40 dark:border-slate-600 dark:text-slate-200 dark:enabled:hover:bg-slate-700";
const MACRO_LOAD =
  "min-w-0 flex-1 truncate rounded-md bg-slate-100 px-2 py-1 text-left text-xs text-slate-800 enabled:hover:bg-slate-200 disabled:opacity-50 dark:bg-slate-800 dark:text-slate-100 dark:enabled:hover:bg-slate-700";
const MACRO_DELETE =
  "rounded-md px-1.5 py-0.5 text-sm text-slate-500 enabled:hover:bg-red-100 enabled:hover:text-red-700 disabled:opacity-40 dark:text-slate-400 dark:enabled:hover:bg-red-900/40";
const LINK = "text-xs text-blue-600 enabled:hover:underline disabled:opacity-40 dark:text-blue-400";

function Progress({ store }: { store: MediaRenamerStore }) {
  const phase = useScreen(store, (s) => s.runPhase);
  const run = useScreen(store, (s) => s.runProgress);
  const dates = useScreen(store, (s) => s.datesRead);
  let current: number, total: number, label: string;
  if (run && phase === "renaming") [current, total, label] = [run.current, run.total, `Renaming ${run.current} / ${run.total}`];
  else if (run && phase === "reading") [current, total, label] = [run.current, run.total, `Reading dates ${run.current} / ${run.total}`];
  else if (!run && dates) [current, total, label] = [dates.done, dates.total, `Reading dates ${dates.done} / ${dates.total}`];
  else return null;
  const percent = total > 0 ? Math.min(100, Math.round((current / total) * 100)) : 0;
  return (
    <div className="flex flex-col gap-1" data-testid="run-progress">
      <div className="h-2 overflow-hidden rounded-full bg-slate-200 dark:bg-slate-700">
        <div className="h-full bg-brand transition-[width]" style={{ width: `${percent}%` }} />
      </div>
      <span className="text-xs text-slate-600 dark:text-slate-300" data-testid="run-progress-text">
        {label}
      </span>
    </div>
  );
}

/**
 * The files a run renames: the plan's batch once every date is read, until
 * then the rows not unchecked.
 */
export function renameCount(s: Pick<MediaRenamerState, "plan" | "entries" | "deselectedPaths">): number {
  if (s.plan) return s.plan.orders.length;
  let n = 0;
  for (const e of s.entries) if (!s.deselectedPaths.has(e.path)) n += 1;
  return n;
}

export const renameLabel = (count: number) => `Rename ${count} ${count === 1 ? "file" : "files"}`;

function SavedTemplates({ store, disabled }: { store: MediaRenamerStore; disabled: boolean }) {
  const macros = useScreen(store, (s) => s.savedMacros);
  const actions = store.getState();
  return (
    <div className="flex flex-col gap-1.5">
      {macros.length > 0 && (
        <>
          <div className="flex items-center justify-between text-xs text-slate-600 dark:text-slate-300">
            <span>Saved templates (click to load)</span>
            <button type="button" className={LINK} disabled={disabled} onClick={() => actions.askDeleteAllMacros(true)} data-testid="delete-all-macros">
              Delete all
            </button>
          </div>
          <ul className="m-0 flex max-h-[120px] list-none flex-col gap-1 overflow-y-auto p-0" data-testid="saved-templates">
            {macros.map((m) => (
              <MacroRow
                key={m.macro_id}
                name={m.name}
                disabled={disabled}
                loadClass={MACRO_LOAD}
                deleteClass={MACRO_DELETE}
                loadTestId="load-macro"
                deleteTestId="delete-macro"
                onLoad={() => actions.pickMacro(m)}
                onDelete={() => actions.askDeleteMacro(m)}
              />
            ))}
          </ul>
        </>
      )}
      <button
        type="button"
        disabled={disabled}
        onClick={() => actions.openSaveMacro(true)}
        className="self-start rounded-lg border border-slate-300 px-3 py-1 text-xs font-medium text-slate-700 enabled:hover:bg-slate-50 disabled:opacity-50 dark:border-slate-600 dark:text-slate-200 dark:enabled:hover:bg-slate-800"
        data-testid="save-template"
      >
        Save as template
      </button>
    </div>
  );
}

export function TemplatePanel({ store }: { store: MediaRenamerStore }) {
  const template = useScreen(store, (s) => s.template);
  const error = useScreen(store, (s) => s.parsed.error);
  const running = useScreen(store, (s) => s.runProgress !== null);
  const loading = useScreen(store, (s) => s.loadingKind !== null);
  const hasRows = useScreen(store, (s) => s.listRows.length > 0);
  const count = useScreen(store, renameCount);
  const field = useRef<HTMLInputElement>(null);
  const actions = store.getState();

  const insert = (token: string) => {
    const input = field.current;
    const text = `{${token}}`;
    const start = input?.selectionStart ?? template.length;
    const end = input?.selectionEnd ?? template.length;
    actions.setTemplate(template.slice(0, start) + text + template.slice(end));
    requestAnimationFrame(() => {
      input?.focus();
      input?.setSelectionRange(start + text.length, start + text.length);
    });
  };

  return (
    <section className="flex min-h-0 w-[19rem] shrink-0 flex-col gap-3 overflow-y-auto rounded-xl border border-slate-200 bg-white p-3 dark:border-slate-700 dark:bg-slate-900">
      <StepHeading step="2">Name template</StepHeading>
      <div className="flex flex-col gap-1">
        <label htmlFor="media-template" className="text-xs font-medium text-slate-600 dark:text-slate-300">
          Template (the extension is kept)
        </label>
        <input
          id="media-template"
          ref={field}
          value={template}
          disabled={running}
          spellCheck={false}
          autoComplete="off"
          onChange={(e) => actions.setTemplate(e.target.value)}
          aria-invalid={error !== null}
          className={`rounded-md border bg-white px-2 py-1.5 text-sm text-slate-900 dark:bg-slate-900 dark:text-slate-100 ${
            error ? "border-red-400 dark:border-red-600" : "border-slate-300 dark:border-slate-600"
          }`}
          data-testid="template-field"
        />
        {error && (
          <p role="alert" className="m-0 text-xs text-red-600 dark:text-red-400" data-testid="template-error">
            {error}
          </p>
        )}
      </div>
      <div className="flex flex-wrap gap-1">
        {TEMPLATE_TOKENS.map((t) => (
          <button key={t} type="button" className={TOKEN_BUTTON} disabled={running} onClick={() => insert(t)} data-testid={`token-${t}`}>
            {`{${t}}`}
          </button>
        ))}
      </div>
      <SavedTemplates store={store} disabled={running} />
      <div className="mt-auto flex flex-col gap-2 border-t border-slate-200 pt-3 dark:border-slate-700">
        <button
          type="button"
          disabled={running || loading || !hasRows || count === 0 || error !== null}
          onClick={() => void actions.rename()}
          className="rounded-lg bg-brand px-4 py-2 text-sm font-semibold text-slate-900 enabled:hover:bg-brand-dark disabled:opacity-50"
          data-testid="rename-button"
        >
          {running ? "Renaming…" : renameLabel(count)}
        </button>
        <Progress store={store} />
      </div>
    </section>
  );
}
