// HistoryDialog: the modal list of past batches, newest first. The shell owns
// its state (useHistoryLog) and shows it while `openDialog` is "history"; the
// dialog only reads: nothing here changes or removes an entry.
//
// Test ids: history-dialog (the backdrop), history-panel, history-area,
// history-loading | history-error | history-empty, history-entry (with
// data-batch-id), history-entry-header, history-entry-label | -time | -counts
// | -marker, history-entry-details, history-skipped, history-failed,
// history-legacy, history-item, history-success-line, history-close.

import { OUTLINED_BUTTON, Overlay } from "../shared/Overlay";
import { HistoryEntry } from "./HistoryEntry";
import type { HistoryLog } from "../shared/records";

export interface HistoryDialogProps {
  historyEntries: HistoryLog[];
  historyLoading: boolean;
  historyError: string | null;
  expandedBatchIds: ReadonlySet<string>;
  onToggle: (batchId: string) => void;
  /** Sets the shell's `openDialog` back to none. */
  onClose: () => void;
}

function AreaContent({
  historyEntries,
  historyLoading,
  historyError,
  expandedBatchIds,
  onToggle,
}: Omit<HistoryDialogProps, "onClose">) {
  if (historyLoading) {
    return (
      <p className="m-0 p-4 text-sm text-slate-500 dark:text-slate-400" data-testid="history-loading">
        Loading…
      </p>
    );
  }
  if (historyError !== null) {
    return (
      <p className="m-0 whitespace-pre-wrap break-words p-4 text-sm text-red-600 dark:text-red-400" data-testid="history-error">
        {historyError}
      </p>
    );
  }
  if (historyEntries.length === 0) {
    return (
      <p className="m-0 p-4 text-sm text-slate-500 dark:text-slate-400" data-testid="history-empty">
        No history yet. Run a rename, move, copy, or photo rename to see entries here.
      </p>
    );
  }
  return (
    <ul className="m-0 list-none divide-y divide-slate-200 p-0 dark:divide-slate-700">
      {historyEntries.map((entry) => (
        <HistoryEntry
          key={entry.batchId}
          entry={entry}
          expanded={expandedBatchIds.has(entry.batchId)}
          onToggle={onToggle}
        />
      ))}
    </ul>
  );
}

export function HistoryDialog({ onClose, ...area }: HistoryDialogProps) {
  return (
    <Overlay labelledBy="history-title" testId="history-dialog" onBackdrop={onClose}>
      <div
        data-testid="history-panel"
        className="flex max-h-[85vh] w-full max-w-[42rem] flex-col rounded-xl border border-slate-200 bg-white p-5 shadow-2xl dark:border-slate-700 dark:bg-slate-800"
      >
        <h2 id="history-title" className="mb-1 mt-0 text-lg font-semibold text-slate-900 dark:text-slate-100">
          History
        </h2>
        <p className="mb-3 mt-0 text-sm text-slate-600 dark:text-slate-300">
          Recent rename, move, copy, and photo rename operations (persisted across sessions).
        </p>
        <div
          data-testid="history-area"
          className="min-h-0 flex-1 overflow-y-auto overflow-x-hidden rounded-lg border border-slate-200 dark:border-slate-700"
        >
          <AreaContent {...area} />
        </div>
        <div className="mt-4 flex justify-end">
          <button
            type="button"
            data-testid="history-close"
            onClick={onClose}
            className={OUTLINED_BUTTON}
          >
            Close
          </button>
        </div>
      </div>
    </Overlay>
  );
}
