// Step "1": the load buttons, the item count with its note and the pager,
// the grid, and the links under it.
//
// Test ids: add-files-from-folders, add-files, file-load-settings, add-folders, saved-note,
// showing-text, info-note, page-text, total-text, clear-list, remove-selected, unselect-all.

import { memo } from "react";
import { SlidersIcon } from "../shared/icons";
import { Grid } from "./Grid";
import { ListStatusBar } from "../shared/ListStatusBar";
import { LoadButton } from "../shared/LoadButton";
import { showingText } from "../shared/showingText";
import { StepHeading } from "../shared/StepHeading";
import { useScreen, type SystemRenamerStore } from "./screenStore";
import { selectedPositions } from "./selection";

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
  const anySelected = useScreen(store, (s) => selectedPositions(s).size > 0);
  const actions = store.getState();

  return (
    <section className="flex min-h-0 min-w-0 flex-[3] flex-col rounded-xl border border-slate-200 bg-white p-3 dark:border-slate-700 dark:bg-slate-900">
      <div className="flex flex-wrap items-center gap-2">
        <StepHeading step="1" spaced>
          Files
        </StepHeading>
        <LoadButton disabled={running} onClick={() => void actions.addFilesFromFolders()} testId="add-files-from-folders">
          + Add files from folders
        </LoadButton>
        <LoadButton disabled={running} onClick={() => void actions.addFiles()} testId="add-files">
          + Add Files
        </LoadButton>
        <LoadButton
          disabled={running}
          title="Global defaults used when loading files from folders"
          onClick={actions.openDefaults}
          testId="file-load-settings"
        >
          <SlidersIcon className="h-3.5 w-3.5 opacity-90" />
          File load settings
        </LoadButton>
        <LoadButton disabled={running} onClick={() => void actions.addFolders()} testId="add-folders">
          + Add folders
        </LoadButton>
        {savedShown && (
          <span className="text-xs font-medium text-emerald-600 dark:text-emerald-400" data-testid="saved-note">
            Saved
          </span>
        )}
      </div>
      <ListStatusBar
        showing={showingText(rowCount, totalCount, sessionKind)}
        infoNote={infoNote}
        sessionId={sessionId}
        totalCount={totalCount}
        pageIndex={pageIndex}
        busy={pageLoading || running}
        onPage={(p) => void actions.loadPage(p)}
      />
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
