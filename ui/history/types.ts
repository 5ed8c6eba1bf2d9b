// The history records as the back end writes them (get_history_logs).

export interface HistoryItem {
  original_path: string;
  target_path: string;
  /** "success", "skipped", or any other text: a failure ("failed: …"). */
  status: string;
}

export interface HistoryTransactionSummary {
  totalCount: number;
  successCount: number;
  skippedCount: number;
  failedCount: number;
  /** The first 20 failed rows. */
  failedItems: HistoryItem[];
  /** The first 20 skipped rows. */
  skippedItems: HistoryItem[];
  /** The first 8 successful rows. */
  successSamples: HistoryItem[];
}

export interface HistoryLog {
  batchId: string;
  timestamp: string;
  operationType: string;
  summary: HistoryTransactionSummary;
  /** Only for a batch stored in the older form: every row of the batch. */
  legacyItems?: HistoryItem[];
}
