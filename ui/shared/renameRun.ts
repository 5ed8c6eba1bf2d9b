// The rename run every screen makes once it has its orders: one
// `execute_rename_batch`, the progress bar fed by "rename-progress", the
// batch summarised and sent to the history log, and the summary dialog's
// record. One policy for all: the summary always opens once the batch has
// answered; a history log that fails to record the run is said in it.
//
//   const stop = followRenameProgress((current, total) => drawBar(current, total));
//   const { results, pending } = await renameAndRecord(call, "photo_rename", orders, "append_number");
//   set({ pendingSummary: pending });   // <RenameSummary summary={pending.summary} ... />

import { errorText } from "./bridge";
import type { CallFn } from "./commands";
import type { OperationType } from "./operationTypes";
import { followProgressEvent } from "./progressEvents";
import type { CollisionStrategy, ExecuteItem, HistoryTransactionSummary, HistoryItem } from "./records";
import { success_target_paths, summarize_rename_results, to_history_summary } from "./batchSummary";
import { numberedCount } from "./takenNames";

/** A run's progress while it runs: the items done of its total. */
export interface RunProgress {
  current: number;
  total: number;
}

/** A finished run waiting in the summary dialog. */
export interface PendingSummary {
  summary: HistoryTransactionSummary;
  /** The target of every successful row, in result order. */
  successTargets: string[];
  /** The rows renamed under a numbered name because theirs was taken. */
  numbered: number;
  /** The history log's error when it did not record the run. */
  historyFailure: string | null;
}

export interface RecordedRun {
  results: HistoryItem[];
  pending: PendingSummary;
}

/** The history log's failure as the summary dialog says it. */
export const historyFailureText = (reason: string) => `The history log did not record this run: ${reason}`;

/**
 * Renames `orders` with `strategy`, then records the batch under
 * `operationType` and resolves once the history log has answered. A failing
 * batch rejects with its text; a failing history log does not.
 * `onBatchDone` is called with the results as soon as the batch answers.
 */
export async function renameAndRecord(
  call: CallFn,
  operationType: OperationType,
  orders: ExecuteItem[],
  strategy: CollisionStrategy,
  onBatchDone?: (results: HistoryItem[]) => void,
): Promise<RecordedRun> {
  const results = (await call("execute_rename_batch", { items: orders, strategy })) ?? [];
  onBatchDone?.(results);
  const summary = summarize_rename_results(results);
  let historyFailure: string | null = null;
  try {
    await call("append_history_log", { input: { operationType, summary: to_history_summary(summary) } });
  } catch (reason) {
    historyFailure = errorText(reason);
  }
  return {
    results,
    pending: { summary, successTargets: success_target_paths(results), numbered: numberedCount(results, orders), historyFailure },
  };
}

/** The bar's figures of a "rename-progress" payload ([current, total, …]), or null when it has another shape. */
export function progressOfPayload(payload: unknown): { current: number; total: number } | null {
  if (!Array.isArray(payload)) return null;
  const [current, total] = payload;
  if (typeof current !== "number" || typeof total !== "number") return null;
  return { current, total };
}

/**
 * Listens to "rename-progress" until the returned function is called, also
 * when that happens before the listening has been set up; `draw` gets the
 * figures at most once a frame (see progressEvents.ts).
 */
export function followRenameProgress(draw: (current: number, total: number) => void): () => void {
  return followProgressEvent("rename-progress", (payload) => {
    const figures = progressOfPayload(payload);
    if (figures) draw(figures.current, figures.total);
  });
}
