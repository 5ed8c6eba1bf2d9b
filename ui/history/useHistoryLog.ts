// The History dialog's state, kept by the shell for the whole life of the
// page: it survives the dialog's closing, so entries unfolded once stay
// unfolded whenever an entry with the same batch id is shown again.

import { useCallback, useRef, useState } from "react";
import { errorText } from "../shared/bridge";
import { call } from "../shared/commands";
import type { HistoryLog } from "../shared/records";

export interface HistoryLogState {
  /** Entries of the last completed load, in reply order (newest first). */
  historyEntries: HistoryLog[];
  /** A load is running. */
  historyLoading: boolean;
  /** The failure text of the last load, or null. */
  historyError: string | null;
  /** Batch ids shown unfolded; never emptied. */
  expandedBatchIds: ReadonlySet<string>;
  /** Fills the state from get_history_logs; never rejects. */
  loadHistory: () => Promise<void>;
  /** Unfolds an entry that is folded and folds one that is unfolded. */
  toggleExpanded: (batchId: string) => void;
}

export function useHistoryLog(): HistoryLogState {
  const [historyEntries, setHistoryEntries] = useState<HistoryLog[]>([]);
  const [historyLoading, setHistoryLoading] = useState(false);
  const [historyError, setHistoryError] = useState<string | null>(null);
  const [expandedBatchIds, setExpandedBatchIds] = useState<ReadonlySet<string>>(() => new Set());
  // Only the newest load may store its outcome: an older one that settles
  // later would otherwise replace newer entries and end "Loading…" early.
  const latestLoad = useRef(0);

  const loadHistory = useCallback(async () => {
    const load = ++latestLoad.current;
    setHistoryLoading(true);
    setHistoryError(null);
    try {
      // The reply may be null (no entries).
      const reply: HistoryLog[] | null = await call("get_history_logs");
      if (load !== latestLoad.current) return;
      setHistoryEntries(Array.isArray(reply) ? reply : []);
    } catch (reason) {
      if (load !== latestLoad.current) return;
      setHistoryError(errorText(reason));
      setHistoryEntries([]);
    } finally {
      if (load === latestLoad.current) setHistoryLoading(false);
    }
  }, []);

  const toggleExpanded = useCallback((batchId: string) => {
    setExpandedBatchIds((previous) => {
      const next = new Set(previous);
      if (next.has(batchId)) next.delete(batchId);
      else next.add(batchId);
      return next;
    });
  }, []);

  return { historyEntries, historyLoading, historyError, expandedBatchIds, loadHistory, toggleExpanded };
}
