// The loading buttons, the list's counts and the progress line of a tag read.
//
// Test ids: mf-add-files, mf-add-folder, mf-import-itunes, mf-counts, mf-reading.

import { useScreen, type MusicFixerStore } from "./screenStore";
import { checkedCount } from "./state";

export const BUTTON =
  "rounded-lg border border-slate-300 bg-white px-3 py-1.5 text-sm font-medium text-slate-800 hover:bg-slate-100 disabled:cursor-not-allowed disabled:opacity-50 dark:border-slate-600 dark:bg-slate-800 dark:text-slate-100 dark:hover:bg-slate-700";

export function Toolbar({ store }: { store: MusicFixerStore }) {
  const busy = useScreen(store, (s) => s.busy);
  const running = useScreen(store, (s) => s.runProgress !== null);
  const count = useScreen(store, (s) => s.tracks.length);
  const checked = useScreen(store, checkedCount);
  const reading = useScreen(store, (s) => s.reading);
  const actions = store.getState();
  const off = busy !== null || running;

  return (
    <div className="flex flex-wrap items-center gap-2">
      <button type="button" className={BUTTON} disabled={off} onClick={() => void actions.addFiles()} data-testid="mf-add-files">
        + Add Files
      </button>
      <button type="button" className={BUTTON} disabled={off} onClick={() => void actions.addFolder()} data-testid="mf-add-folder">
        + Add Folder
      </button>
      <button type="button" className={BUTTON} disabled={off} onClick={() => void actions.importItunes()} data-testid="mf-import-itunes">
        Import iTunes Library
      </button>
      <span className="ml-2 text-sm text-slate-600 dark:text-slate-300" data-testid="mf-counts">
        {count} track{count === 1 ? "" : "s"}, {checked} checked
      </span>
      {reading && (
        <span className="text-sm text-slate-500 dark:text-slate-400" role="status" data-testid="mf-reading">
          Reading tags… {reading.done} of {reading.total}
        </span>
      )}
    </div>
  );
}
