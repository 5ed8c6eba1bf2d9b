// The line above a file list: the count, the info note and, in index mode
// above one page, the page text and the pager.
//
// Test ids: showing-text, info-note, page-text (and the pager's).

import { Pager } from "./Pager";
import { pageCount, showsPager } from "./paging";

export interface ListStatusBarProps {
  showing: string;
  infoNote: string | null;
  sessionId: string | null;
  totalCount: number | null;
  pageIndex: number;
  busy: boolean;
  onPage: (page: number) => void;
}

export function ListStatusBar({ showing, infoNote, sessionId, totalCount, pageIndex, busy, onPage }: ListStatusBarProps) {
  return (
    <div className="my-2 flex flex-wrap items-center gap-x-3 gap-y-1 text-xs text-slate-600 dark:text-slate-300">
      <span data-testid="showing-text">{showing}</span>
      {infoNote && (
        <span className="rounded bg-amber-50 px-1.5 py-0.5 text-amber-800 dark:bg-amber-900/50 dark:text-amber-200" data-testid="info-note">
          {infoNote}
        </span>
      )}
      {showsPager(sessionId, totalCount) && totalCount !== null && (
        <>
          <span data-testid="page-text">
            Page {pageIndex + 1} of {pageCount(totalCount)}
          </span>
          <Pager pageIndex={pageIndex} totalCount={totalCount} busy={busy} onPage={onPage} />
        </>
      )}
    </div>
  );
}
