// The pages of an index session: 200 paths a page, the page count, the
// last page, the page kept after a merge, when the pager shows, and the
// page field's text.

export const PAGE_SIZE = 200;

/** max(1, ceil(total / 200)). */
export function pageCount(totalCount: number): number {
  return Math.max(1, Math.ceil(totalCount / PAGE_SIZE));
}

/** The last page index: max(0, ceil(total / 200) - 1). */
export function lastPageIndex(totalCount: number): number {
  return Math.max(0, Math.ceil(totalCount / PAGE_SIZE) - 1);
}

/** The page to show after a merge that keeps the page: the current one, or the new last. */
export function clampPage(pageIndex: number, totalCount: number): number {
  return Math.min(pageIndex, lastPageIndex(totalCount));
}

/** The pager is shown in index mode with a known count above one page. */
export function showsPager(sessionId: string | null, totalCount: number | null): boolean {
  return sessionId !== null && totalCount !== null && totalCount > PAGE_SIZE;
}

/**
 * The page to load for the text of the page field, or null to put the
 * current page number back (not a number, or below 1).
 */
export function pageFromField(text: string, totalCount: number): number | null {
  const n = Number.parseInt(text.trim(), 10);
  if (Number.isNaN(n) || n < 1) return null;
  return Math.min(lastPageIndex(totalCount), n - 1);
}
