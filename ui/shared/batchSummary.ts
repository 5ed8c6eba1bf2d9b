// The summary of a finished rename batch, as the screens show it and send it
// to the history log. It counts and samples exactly as the back end's own
// summary does, so both give the same record for the same rows:
//
//   const summary = summarize_rename_results(results);
//   await call("append_history_log", { input: { operationType: "rename", summary: to_history_summary(summary) } });
//   const reloaded = success_target_paths(results);
//
// renameRun.ts does this for every screen.

import { fileNameOf } from "./pathText";
import type { HistoryItem, HistoryTransactionSummary } from "./records";

/** Most failed and most skipped rows kept. */
export const ITEM_SAMPLE_CAP = 20;
/** Most successful rows kept. */
export const SUCCESS_SAMPLE_CAP = 8;

const copyRow = (row: HistoryItem): HistoryItem => ({
  original_path: row.original_path,
  target_path: row.target_path,
  status: row.status,
});

/**
 * One pass over the rows: "success" and "skipped" are compared as whole
 * texts, case-sensitively; every other status counts as failed.
 */
export function summarize_rename_results(rows: readonly HistoryItem[]): HistoryTransactionSummary {
  const summary: HistoryTransactionSummary = {
    totalCount: rows.length,
    successCount: 0,
    skippedCount: 0,
    failedCount: 0,
    failedItems: [],
    skippedItems: [],
    successSamples: [],
  };
  for (const row of rows) {
    if (row.status === "success") {
      summary.successCount += 1;
      if (summary.successSamples.length < SUCCESS_SAMPLE_CAP) summary.successSamples.push(copyRow(row));
    } else if (row.status === "skipped") {
      summary.skippedCount += 1;
      if (summary.skippedItems.length < ITEM_SAMPLE_CAP) summary.skippedItems.push(copyRow(row));
    } else {
      summary.failedCount += 1;
      if (summary.failedItems.length < ITEM_SAMPLE_CAP) summary.failedItems.push(copyRow(row));
    }
  }
  return summary;
}

/** The `target_path` of every row whose status is exactly "success", in row order. */
export function success_target_paths(rows: readonly HistoryItem[]): string[] {
  return rows.filter((r) => r.status === "success").map((r) => r.target_path);
}

/** A new record with exactly the seven fields of a summary (what the history log takes). */
export function to_history_summary(summary: HistoryTransactionSummary): HistoryTransactionSummary {
  return {
    totalCount: summary.totalCount,
    successCount: summary.successCount,
    skippedCount: summary.skippedCount,
    failedCount: summary.failedCount,
    failedItems: summary.failedItems.map(copyRow),
    skippedItems: summary.skippedItems.map(copyRow),
    successSamples: summary.successSamples.map(copyRow),
  };
}

/** One line of the summary's skipped or failed list: "a.jpg → b.jpg (status)". */
export function summaryItemLine(row: HistoryItem): string {
  return `${fileNameOf(row.original_path)} → ${fileNameOf(row.target_path)} (${row.status})`;
}

/** Whether some failed row's status, lower-cased, contains "access denied". */
export function mentionsAccessDenied(summary: HistoryTransactionSummary): boolean {
  return summary.failedItems.some((r) => r.status.toLowerCase().includes("access denied"));
}
