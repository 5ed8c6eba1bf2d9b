// Step "3": the collision strategy, the "Rename" button and, during a run,
// the progress bar under it. The trim warning banner is TrimBanner.
//
// Test ids: rename-step, collision-strategy, rename-button, rename-progress
// (data-current, data-total), rename-progress-bar, trim-banner.

import { RedBanner } from "../shared/RedBanner";
import { StepHeading } from "../shared/StepHeading";
import { COLLISION_STRATEGIES, TRIM_BANNER, hasTrimWarning, renameButtonState } from "./preview";
import { useScreen, type SystemRenamerStore } from "./screenStore";
import { selectedPositions } from "./selection";

export function RenameStep({ store }: { store: SystemRenamerStore }) {
  const strategy = useScreen(store, (s) => s.collisionStrategy);
  const progress = useScreen(store, (s) => s.runProgress);
  const button = useScreen(store, (s) => {
    const { disabled, tooltip } = renameButtonState({ ...s, selectedPositions: selectedPositions(s), appliedRuleCount: s.appliedRules.length });
    return `${disabled ? 1 : 0}${tooltip ?? ""}`;
  });
  const disabled = button.startsWith("1");
  const tooltip = button.slice(1) || undefined;
  const width = progress && progress.total > 0 ? Math.min(100, (progress.current / progress.total) * 100) : 0;

  return (
    <section className="flex flex-col gap-2 border-t border-slate-200 pt-3 dark:border-slate-700" data-testid="rename-step">
      <StepHeading step="3">Rename</StepHeading>
      <label className="block">
        <span className="mb-1 block text-xs font-medium text-slate-600 dark:text-slate-300">Name Collision Rule</span>
        <select
          className="w-full rounded-md border border-slate-300 bg-white px-2 py-1 text-sm text-slate-900 disabled:opacity-50 dark:border-slate-600 dark:bg-slate-900 dark:text-slate-100"
          value={strategy}
          disabled={progress !== null}
          onChange={(e) => store.getState().chooseStrategy(e.target.value === "skip" ? "skip" : "append_number")}
          data-testid="collision-strategy"
        >
          {COLLISION_STRATEGIES.map((c) => (
            <option key={c.value} value={c.value}>
              {c.label}
            </option>
          ))}
        </select>
      </label>
      <button
        type="button"
        className="rounded-lg bg-brand px-4 py-2 text-sm font-semibold text-slate-900 enabled:hover:bg-brand-dark disabled:cursor-not-allowed disabled:opacity-50"
        disabled={disabled}
        title={tooltip}
        onClick={() => void store.getState().rename()}
        data-testid="rename-button"
      >
        Rename
      </button>
      {progress && (
        <div
          className="h-2 w-full overflow-hidden rounded-full bg-slate-200 dark:bg-slate-700"
          role="progressbar"
          aria-valuemin={0}
          aria-valuemax={progress.total}
          aria-valuenow={progress.current}
          data-testid="rename-progress"
          data-current={progress.current}
          data-total={progress.total}
        >
          <div className="h-full bg-brand" style={{ width: `${width}%` }} data-testid="rename-progress-bar" />
        </div>
      )}
    </section>
  );
}

/** The red banner that stands while any preview row carries the trim warning. */
export function TrimBanner({ store }: { store: SystemRenamerStore }) {
  const shown = useScreen(store, (s) => hasTrimWarning(s.previewRows));
  return shown ? <RedBanner testId="trim-banner">{TRIM_BANNER}</RedBanner> : null;
}
