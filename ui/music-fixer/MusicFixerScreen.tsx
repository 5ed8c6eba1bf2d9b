/** Placeholder until the screen is built: shows only the screen's name. */
export function MusicFixerScreen() {
  return (
    <div
      data-testid="screen-music_fixer"
      className="flex h-full items-center justify-center rounded-xl border border-dashed border-slate-300 text-sm text-slate-400 dark:border-slate-700 dark:text-slate-500"
    >
      Music Fixer
    </div>
  );
}
