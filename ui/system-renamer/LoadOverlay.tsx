// The overlay that covers the screen while a load runs, picker included.

import type { LoadingKind } from "./state";

const TITLES: Record<LoadingKind, string> = {
  files: "Adding selected files…",
  scan_folders: "Scanning folders and indexing…",
  scan_files: "Scanning files and indexing…",
};

export function LoadOverlay({ loadingKind }: { loadingKind: LoadingKind | null }) {
  if (!loadingKind) return null;
  return (
    <div
      className="absolute inset-0 z-40 flex flex-col items-center justify-center gap-3 rounded-xl bg-white/80 text-center dark:bg-slate-900/80"
      data-testid="load-overlay"
    >
      <div className="h-8 w-8 animate-spin rounded-full border-4 border-slate-300 border-t-brand" aria-hidden="true" />
      <p className="m-0 text-base font-semibold text-slate-900 dark:text-slate-100" data-testid="load-overlay-title">
        {TITLES[loadingKind]}
      </p>
      <p className="m-0 max-w-md text-sm text-slate-600 dark:text-slate-300">
        This may take a while for large folders. You can keep the app open; we’ll load files as they’re ready.
      </p>
    </div>
  );
}
