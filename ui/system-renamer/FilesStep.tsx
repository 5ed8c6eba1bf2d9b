// Step "1": the load buttons, the item count with its note and the pager,
// the grid, and the links under it.
//
// Test ids: add-files-from-folders, add-files, file-load-settings, add-folders, saved-note,
// showing-text, info-note, page-text, total-text, clear-list, remove-selected, unselect-all.

import { memo } from "react";
import { SlidersIcon } from "../shared/icons";
import { Grid } from "./Grid";
import { Pager } from "../shared/Pager";
import { showingText } from "./listing";
import { pageCount, showsPager } from "../shared/paging";
import { useScreen, type SystemRenamerStore } from "./screenStore";

const LOAD_BUTTON =
  "inline-flex items-center gap-1.5 rounded-lg border border-slate-300 bg-white px-3 py-1.5 text-sm font-medium text-slate-800 enabled:hover:bg-slate-50 disabled:opacity-50 dark:border-slate-600 dark:bg-slate-800 dark:text-slate-100 dark:enabled:hover:bg-slate-700";
const LINK = "text-xs text-blue-600 enabled:hover:underline disabled:opacity-40 dark:text-blue-400";

/** Drawn again only for its own store fields, not for every change of the screen. */
export const FilesStep = memo(function FilesStep({ store, listingFontSize }: { store: SystemRenamerStore; listingFontSize: string | null | undefined }) {
  const rowCount = useScreen(store, (s) => s.listRows.length);
  const totalCount = useScreen(store, (s) => s.totalCount);
  const sessionId = useScreen(store, (s) => s.sessionId);
  const sessionKind = useScreen(store, (s) => s.sessionKind);
  const pageIndex = useScreen(store, (s) => s.pageIndex);
  const pageLoading = useScreen(store, (s) => s.pageLoading);
  const infoNote = useScreen(store, (s) => s.infoNote);
  const savedShown = useScreen(store, (s) => s.savedShown);
  const running = useScreen(store, (s) => s.runProgress !== null);
  const anySelected = useScreen(store, (s) => s.selectedPositions.size > 0);
  const actions = store.getState();
  const pager = showsPager(sessionId, totalCount);

  return (
    <section className="flex min-h-0 min-w-0 flex-[3] flex-col rounded-xl border border-slate-200 bg-white p-3 dark:border-slate-700 dark:bg-slate-900">
      <div className="flex flex-wrap items-center gap-2">
        <h2 className="m-0 mr-2 flex items-center gap-2 text-base font-semibold text-slate-900 dark:text-slate-100">
          <span className="flex h-6 w-6 items-center justify-center rounded-full bg-brand text-xs text-slate-900">1</span>
          Files
        </h2>
        <button type="button" className={LOAD_BUTTON} disabled={running} onClick={() => void actions.addFilesFromFolders()} data-testid="add-files-from-folders">
          + Add files from folders
        </button>
        <button type="button" className={LOAD_BUTTON} disabled={running} onClick={() => void actions.addFiles()} data-testid="add-files">
          + Add Files
        </button>
        <button
          type="button"
          className={LOAD_BUTTON}
          disabled={running}
          title="Global defaults used when loading files from folders"
          onClick={actions.openDefaults}
          data-testid="file-load-settings"
        >
          <SlidersIcon className="h-3.5 w-3.5 opacity-90" />
          File load settings
        </button>
        <button type="button" className={LOAD_BUTTON} disabled={running} onClick={() => void actions.addFolders()} data-testid="add-folders">
          + Add folders
        </button>
        {savedShown && (
          <span className="text-xs font-medium text-emerald-600 dark:text-emerald-400" data-testid="saved-note">
            Saved
          </span>
        )}
      </div>
      <div className="my-2 flex flex-wrap items-center gap-x-3 gap-y-1 text-xs text-slate-600 dark:text-slate-300">
        <span data-testid="showing-text">{showingText(rowCount, totalCount, sessionKind)}</span>
        {infoNote && (
          <span className="rounded bg-amber-50 px-1.5 py-0.5 text-amber-800 dark:bg-amber-900/50 dark:text-amber-200" data-testid="info-note">
            {infoNote}
          </span>
        )}
        {pager && totalCount !== null && (
          <>
            <span data-testid="page-text">
              Page {pageIndex + 1} of {pageCount(totalCount)}
            </span>
            <Pager pageIndex={pageIndex} totalCount={totalCount} busy={pageLoading || running} onPage={(p) => void actions.loadPage(p)} />
          </>
        )}
      </div>
      <div className="flex min-h-0 flex-1 flex-col overflow-hidden rounded-lg border border-slate-200 dark:border-slate-700">
        <Grid store={store} listingFontSize={listingFontSize} />
      </div>
      <div className="mt-2 flex items-center gap-3 text-xs text-slate-600 dark:text-slate-300">
        <span data-testid="total-text">Total ({rowCount})</span>
        <button type="button" className={LINK} onClick={actions.clearList} data-testid="clear-list">
          Clear List
        </button>
        <button type="button" className={LINK} disabled={!anySelected} onClick={() => void actions.removeSelected()} data-testid="remove-selected">
          Remove selected
        </button>
        <button type="button" className={LINK} onClick={() => void actions.selectNone()} data-testid="unselect-all">
          Unselect All
        </button>
      </div>
    </section>
  );
});
