// The pager of index mode: First, Prev, the page field, Next, Last.
//
// Test ids: pager, pager-first, pager-prev, pager-field, pager-next, pager-last.

import { useEffect, useState } from "react";
import { lastPageIndex, pageCount, pageFromField } from "./paging";

export interface PagerProps {
  pageIndex: number;
  totalCount: number;
  busy: boolean;
  onPage: (page: number) => void;
}

const BUTTON =
  "rounded-md border border-slate-300 px-2 py-0.5 text-xs text-slate-700 enabled:hover:bg-slate-100 disabled:opacity-40 dark:border-slate-600 dark:text-slate-200 dark:enabled:hover:bg-slate-700";

export function Pager({ pageIndex, totalCount, busy, onPage }: PagerProps) {
  const pages = pageCount(totalCount);
  const last = lastPageIndex(totalCount);
  const [text, setText] = useState(String(pageIndex + 1));
  useEffect(() => setText(String(pageIndex + 1)), [pageIndex]);

  const go = (page: number) => {
    if (!busy) onPage(page);
  };
  const apply = () => {
    const page = pageFromField(text, totalCount);
    if (page === null) setText(String(pageIndex + 1));
    else go(page);
  };

  return (
    <div className="flex items-center gap-1" data-testid="pager">
      <button type="button" className={BUTTON} disabled={busy || pageIndex === 0} onClick={() => go(0)} data-testid="pager-first">
        First
      </button>
      <button type="button" className={BUTTON} disabled={busy || pageIndex === 0} onClick={() => go(pageIndex - 1)} data-testid="pager-prev">
        Prev
      </button>
      <input
        type="number"
        min={1}
        max={pages}
        aria-label="Page"
        value={text}
        disabled={busy}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter") apply();
        }}
        onBlur={apply}
        className="w-14 rounded-md border border-slate-300 bg-white px-1 py-0.5 text-center text-xs text-slate-900 dark:border-slate-600 dark:bg-slate-900 dark:text-slate-100"
        data-testid="pager-field"
      />
      <span className="text-xs text-slate-600 dark:text-slate-300">/ {pages}</span>
      <button type="button" className={BUTTON} disabled={busy || pageIndex >= last} onClick={() => go(pageIndex + 1)} data-testid="pager-next">
        Next
      </button>
      <button type="button" className={BUTTON} disabled={busy || pageIndex >= last} onClick={() => go(last)} data-testid="pager-last">
        Last
      </button>
    </div>
  );
}
