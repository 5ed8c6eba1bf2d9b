// Small history entries for the page tests.

import type { HistoryItem, HistoryLog, HistoryTransactionSummary } from "../shared/records";

export function item(original: string, target: string, status: string): HistoryItem {
  return { original_path: original, target_path: target, status };
}

export function summary(parts: Partial<HistoryTransactionSummary> = {}): HistoryTransactionSummary {
  return {
    totalCount: 0,
    successCount: 0,
    skippedCount: 0,
    failedCount: 0,
    failedItems: [],
    skippedItems: [],
    successSamples: [],
    ...parts,
  };
}

export function entry(batchId: string, parts: Partial<HistoryLog> = {}): HistoryLog {
  return {
    batchId,
    timestamp: "2024-07-03T09:46:40.321Z",
    operationType: "rename",
    summary: summary(),
    ...parts,
  };
}
