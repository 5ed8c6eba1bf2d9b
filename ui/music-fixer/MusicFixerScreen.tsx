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
import { ConfirmDialog } from "../shared/ConfirmDialog";
import { RedBanner } from "../shared/RedBanner";
import { RunSummary } from "../shared/RenameSummary";
import { pageSettingsStore } from "../shared/settings";
import { ActionsBar } from "./ActionsBar";
import { Toolbar } from "./Toolbar";
import { TrackList } from "./TrackList";
import { TrackPanel } from "./TrackPanel";
import { followRenameProgress } from "./run";
import { createMusicFixerStore, useScreen, type MusicFixerStore } from "./screenStore";
import { checkedCount } from "./state";

/** From mount to unmount: the progress events of a rename run; the work of the showing stops when it ends. */
function useRenameProgress(store: MusicFixerStore) {
  useEffect(() => {
    const stop = followRenameProgress(store);
    return () => {
      stop();
      store.getState().dispose();
    };
  }, [store]);
}

function RunProgress({ store }: { store: MusicFixerStore }) {
  const progress = useScreen(store, (s) => s.runProgress);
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
  const errorBanner = useScreen(store, (s) => s.errorBanner);
  const confirmClear = useScreen(store, (s) => s.confirmClear);
  const checked = useScreen(store, checkedCount);
  const pendingSummary = useScreen(store, (s) => s.pendingSummary);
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
      {pendingSummary && <RunSummary pending={pendingSummary} title="Music rename completed" countNumbered onClose={actions.closeSummary} />}
    </div>
  );
}
