// The overlay that covers the screen while a load runs, picker included.

import type { CSSProperties } from "react";
import type { LoadingKind } from "./state";

const TITLES: Record<LoadingKind, string> = {
  files: "Adding selected files…",
  scan_folders: "Scanning folders and indexing…",
  scan_files: "Scanning files and indexing…",
};

// The spinner turns in eight steps a second: a smooth turn redraws the
// window at every frame for the whole load, which on a software-drawn
// display takes the processor time the scan itself needs.
const STEPPED_SPIN: CSSProperties = { animation: "spin 1s steps(8) infinite" };

export function LoadOverlay({ loadingKind }: { loadingKind: LoadingKind | null }) {
  if (!loadingKind) return null;
  return (
    <div
      className="absolute inset-0 z-40 flex flex-col items-center justify-center gap-3 rounded-xl bg-white/80 text-center dark:bg-slate-900/80"
      data-testid="load-overlay"
    >
      <div
        className="h-8 w-8 animate-spin rounded-full border-4 border-slate-300 border-t-brand"
        style={STEPPED_SPIN}
        aria-hidden="true"
        data-testid="load-spinner"
      />
      <p className="m-0 text-base font-semibold text-slate-900 dark:text-slate-100" data-testid="load-overlay-title">
        {TITLES[loadingKind]}
      </p>
      <p className="m-0 max-w-md text-sm text-slate-600 dark:text-slate-300">
        This may take a while for large folders. You can keep the app open; we’ll load files as they’re ready.
      </p>
    </div>
  );
}
