// MusicFixerScreen: the tab `music_fixer`. The loading buttons, the batch
// actions, the track list and the details panel of the focused track. It
// writes no working set: leaving it never asks, and its list, which lives in
// a store made for this showing, is dropped.
//
// Test ids: screen-music_fixer, mf-error, mf-run-progress, plus those of
// Toolbar, ActionsBar, TrackList and TrackPanel; the "Clear tags?" question is
// ConfirmDialog's (confirm-dialog, -confirm, -cancel), the run's summary
// RenameSummary's (rename-summary, rename-summary-ok, …).

import { useEffect, useState } from "react";
import { listen } from "../shared/commands";
import { ConfirmDialog } from "../shared/ConfirmDialog";
import { RedBanner } from "../shared/RedBanner";
import { RenameSummary } from "../shared/RenameSummary";
import { pageSettingsStore } from "../shared/settings";
import { ActionsBar } from "./ActionsBar";
import { Toolbar } from "./Toolbar";
import { TrackList } from "./TrackList";
import { TrackPanel } from "./TrackPanel";
import { createMusicFixerStore, useMusicFixer, type MusicFixerStore } from "./store";

/** From mount to unmount: the progress events of a rename run. */
function useRenameProgress(store: MusicFixerStore) {
  useEffect(() => {
    let stop: (() => void) | null = null;
    let gone = false;
    listen("rename-progress", ({ payload }) => {
      if (Array.isArray(payload)) store.getState().renameProgress(Number(payload[0]) || 0, Number(payload[1]) || 0);
    }).then(
      (unlisten) => (gone ? unlisten() : (stop = unlisten)),
      () => {},
    );
    return () => {
      gone = true;
      stop?.();
      store.getState().dispose();
    };
  }, [store]);
}

function RunProgress({ store }: { store: MusicFixerStore }) {
  const progress = useMusicFixer(store, (s) => s.runProgress);
  if (!progress) return null;
  const share = progress.total > 0 ? Math.min(100, (100 * progress.current) / progress.total) : 0;
  return (
    <div className="flex items-center gap-2 text-sm text-slate-600 dark:text-slate-300" data-testid="mf-run-progress">
      <span>
        Renaming {progress.current} of {progress.total}
      </span>
      <div className="h-2 flex-1 overflow-hidden rounded bg-slate-200 dark:bg-slate-700">
        <div className="h-full bg-brand transition-[width]" style={{ width: `${share}%` }} />
      </div>
    </div>
  );
}

export function MusicFixerScreen() {
  const [store] = useState(createMusicFixerStore);
  useRenameProgress(store);
  const listingFontSize = pageSettingsStore((s) => s.settings?.listing_font_size);
  const errorBanner = useMusicFixer(store, (s) => s.errorBanner);
  const confirmClear = useMusicFixer(store, (s) => s.confirmClear);
  const checked = useMusicFixer(store, (s) => s.checked.size);
  const pendingSummary = useMusicFixer(store, (s) => s.pendingSummary);
  const numbered = useMusicFixer(store, (s) => s.numberedCount);
  const actions = store.getState();

  return (
    <div className="relative flex h-full min-h-0 flex-col gap-2" data-testid="screen-music_fixer">
      <Toolbar store={store} />
      {errorBanner && <RedBanner testId="mf-error">{errorBanner}</RedBanner>}
      <ActionsBar store={store} />
      <RunProgress store={store} />
      <div className="flex min-h-0 flex-1 gap-3">
        <TrackList store={store} listingFontSize={listingFontSize} />
        <TrackPanel store={store} />
      </div>
      <ConfirmDialog
        open={confirmClear}
        title="Clear tags?"
        message={`Remove every tag and picture from ${checked} checked file${checked === 1 ? "" : "s"}? This cannot be undone.`}
        confirmLabel="Clear tags"
        cancelLabel="Cancel"
        onConfirm={() => void actions.answerClearTags(true)}
        onCancel={() => void actions.answerClearTags(false)}
      />
      {pendingSummary && <RenameSummary summary={pendingSummary} title="Music rename completed" numbered={numbered} onClose={actions.closeSummary} />}
    </div>
  );
}
