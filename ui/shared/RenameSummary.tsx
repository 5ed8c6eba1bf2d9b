// The dialog shown when a rename batch has finished: the counts, a hint when
// access was denied, the skipped and failed rows, a few renamed names, and
// whether the renamed items should come back into the list. The screens give
// their own title; "OK" and the backdrop both close it with the check box's
// state.
//
// Test ids: rename-summary, rename-summary-counts, rename-summary-numbered, rename-summary-history, access-denied-hint,
// rename-summary-rows, rename-summary-skipped, rename-summary-failed,
// rename-summary-samples, rename-summary-reload, rename-summary-ok.

import { useState } from "react";
import { DialogHeading, FILLED_BUTTON, Overlay } from "./Overlay";
import { fileNameOf } from "./pathText";
import { mentionsAccessDenied, summaryItemLine } from "./batchSummary";
import type { HistoryItem, HistoryTransactionSummary } from "./records";
import { historyFailureText, type PendingSummary } from "./renameRun";
import { numberedText } from "./takenNames";

export interface RenameSummaryProps {
  summary: HistoryTransactionSummary;
  title?: string;
  /** The rows renamed under a numbered name because theirs was taken (takenNames.ts). */
  numbered?: number;
  /** The history log's error when it did not record the run (renameRun.ts). */
  historyFailure?: string | null;
  onClose: (reloadSuccesses: boolean) => void;
}

const MONO = "font-mono text-[0.8em]";

/**
 * What a user can do on Linux when a rename is refused: the folder must be
 * writable, and the file must have its owner's write bit and no immutable
 * attribute.
 */
function AccessDeniedHint() {
  return (
    <div
      className="mb-3 rounded-lg border border-amber-300 bg-amber-50 px-3 py-2 text-xs text-amber-900 dark:border-amber-700 dark:bg-amber-950/50 dark:text-amber-200"
      data-testid="access-denied-hint"
    >
      <strong>Access denied?</strong>
      {" Renaming needs write permission on the folder that holds the item. Check the folder with "}
      <code className={MONO}>ls -ld</code>
      {", give the file's owner write permission with "}
      <code className={MONO}>chmod u+w</code>
      {", and look for an immutable attribute with "}
      <code className={MONO}>lsattr</code>
      {" (remove it with "}
      <code className={MONO}>sudo chattr -i</code>
      {")."}
    </div>
  );
}

function RowSection({ testId, heading, rows, colour }: { testId: string; heading: string; rows: HistoryItem[]; colour: string }) {
  return (
    <section data-testid={testId}>
      <h4 className={`mb-1 mt-0 text-xs font-semibold ${colour}`}>{heading}</h4>
      <ul className="m-0 mb-2 list-none p-0 text-xs text-slate-700 dark:text-slate-300">
        {rows.map((row, i) => (
          <li key={i} className="break-all" title={row.original_path}>
            {summaryItemLine(row)}
          </li>
        ))}
      </ul>
    </section>
  );
}

export function RenameSummary({ summary, title = "Rename completed", numbered = 0, historyFailure = null, onClose }: RenameSummaryProps) {
  const [reload, setReload] = useState(true);
  const { skippedItems, failedItems, successSamples } = summary;
  const sections = [
    { testId: "rename-summary-skipped", label: "Skipped", rows: skippedItems, colour: "text-amber-600 dark:text-amber-400" },
    { testId: "rename-summary-failed", label: "Failed", rows: failedItems, colour: "text-red-600 dark:text-red-400" },
  ];
  return (
    <Overlay labelledBy="rename-summary-title" testId="rename-summary" onBackdrop={() => onClose(reload)}>
      <div className="mx-4 w-full max-w-[36rem] rounded-xl border border-slate-200 bg-white p-5 shadow-2xl dark:border-slate-700 dark:bg-slate-800">
        <DialogHeading id="rename-summary-title">{title}</DialogHeading>
        <p className="mb-3 mt-0 text-sm text-slate-700 dark:text-slate-300" data-testid="rename-summary-counts">
          {`Total: ${summary.totalCount}`}
          {" | "}
          <span className="text-emerald-600 dark:text-emerald-400">{`Success: ${summary.successCount}`}</span>
          {" | "}
          <span className="text-amber-600 dark:text-amber-400">{`Skipped: ${summary.skippedCount}`}</span>
          {" | "}
          <span className="text-red-600 dark:text-red-400">{`Failed: ${summary.failedCount}`}</span>
        </p>
        {numbered > 0 && (
          <p className="mb-3 mt-0 text-sm text-amber-700 dark:text-amber-400" data-testid="rename-summary-numbered">
            {numberedText(numbered)}
          </p>
        )}
        {historyFailure !== null && (
          <p className="mb-3 mt-0 break-words text-sm text-red-700 dark:text-red-400" data-testid="rename-summary-history">
            {historyFailureText(historyFailure)}
          </p>
        )}
        {mentionsAccessDenied(summary) && <AccessDeniedHint />}
        {(skippedItems.length > 0 || failedItems.length > 0) && (
          <div
            className="mb-3 max-h-48 overflow-y-auto rounded-lg border border-slate-200 p-2 dark:border-slate-700"
            data-testid="rename-summary-rows"
          >
            {sections.map(
              ({ testId, label, rows, colour }) =>
                rows.length > 0 && (
                  <RowSection key={testId} testId={testId} heading={`${label} (showing up to ${rows.length})`} rows={rows} colour={colour} />
                ),
            )}
          </div>
        )}
        {reload && successSamples.length > 0 && (
          <p className="mb-3 mt-0 break-all text-xs text-slate-600 dark:text-slate-300" data-testid="rename-summary-samples">
            {`Sample renamed paths (first ${successSamples.length}): `}
            {successSamples.map((r) => fileNameOf(r.target_path)).join(", ")}
          </p>
        )}
        <label className="mb-4 flex cursor-pointer items-start gap-2 text-sm text-slate-700 dark:text-slate-300">
          <input
            type="checkbox"
            className="mt-0.5"
            checked={reload}
            onChange={(e) => setReload(e.target.checked)}
            data-testid="rename-summary-reload"
          />
          Reload renamed items into the list (successful renames will appear again with their new paths)
        </label>
        <div className="flex justify-end">
          <button type="button" className={FILLED_BUTTON} onClick={() => onClose(reload)} data-testid="rename-summary-ok">
            OK
          </button>
        </div>
      </div>
    </Overlay>
  );
}

export interface RunSummaryProps {
  pending: PendingSummary;
  title?: string;
  /** Whether the numbered rows are counted (the screens that number names taken on disk). */
  countNumbered?: boolean;
  onClose: (reloadSuccesses: boolean) => void;
}

/** The summary dialog of a finished run (renameRun.ts). */
export function RunSummary({ pending, title, countNumbered = false, onClose }: RunSummaryProps) {
  return (
    <RenameSummary
      summary={pending.summary}
      title={title}
      numbered={countNumbered ? pending.numbered : 0}
      historyFailure={pending.historyFailure}
      onClose={onClose}
    />
  );
}
