// Display texts of the History dialog: pure functions.

/**
 * The timestamp as the web view's default local date-and-time text; a text
 * that gives no valid time is shown unchanged.
 */
export function formatHistoryTime(timestamp: string): string {
  try {
    const when = new Date(timestamp);
    if (Number.isNaN(when.getTime())) return timestamp;
    return when.toLocaleString();
  } catch {
    return timestamp;
  }
}

/** "{total} total · ✓{success} · ↷{skipped} · ✗{failed}" */
export function countsText(summary: {
  totalCount: number;
  successCount: number;
  skippedCount: number;
  failedCount: number;
}): string {
  return `${summary.totalCount} total · ✓${summary.successCount} · ↷${summary.skippedCount} · ✗${summary.failedCount}`;
}
