// The live preview of the System Renamer: the current names of rows not
// previewed, one round of the preview, the trim warning and the Rename
// button's rules. Pure functions; `startLivePreview` runs one round and
// drops a late reply.
//
// The names come from the run's plan (plan.ts): the rows the run renames,
// numbered and collision-numbered among themselves in run order, with the
// names held on disk as the batch will number them.

import { errorText } from "../shared/bridge";
import { afterNextFrame } from "../shared/chunkedCalls";
import type { CallFn } from "../shared/commands";
import { placePlan, previewPlan, unchanged_preview_row, type PlanInputs, type RunPlan } from "./plan";
import type { RunProgress } from "../shared/renameRun";
import type { SessionKind } from "../shared/indexSession";
import type { PreviewRow, Row } from "./types";

/** The choices of "Name Collision Rule", in order. */
export const COLLISION_STRATEGIES = [
  { value: "append_number", label: "Increment By a Number" },
  { value: "skip", label: "Skip File" },
] as const;

/** The engine's trim warning, and the banner that blocks a run while it stands. */
export const TRIM_WARNING = "Trim length is greater than the current name length";
export const TRIM_BANNER = "Trim Text length is greater than the current name length for at least one item. Rename is disabled.";
export const NOTHING_SELECTED = "Select at least one item to rename.";
export const RENAME_TOOLTIP_NO_RULES = "Add at least one renaming rule in step 2 before renaming.";

export function unchangedRows(rows: readonly Row[]): PreviewRow[] {
  return rows.map(unchanged_preview_row);
}

/** Whether two lists of preview rows show the same thing (so the grid need not draw again). */
export function samePreviewRows(a: readonly PreviewRow[], b: readonly PreviewRow[]): boolean {
  if (a === b) return true;
  if (a.length !== b.length) return false;
  return a.every(
    (r, i) =>
      r.original_path === b[i].original_path &&
      r.preview_name === b[i].preview_name &&
      r.preview_extension === b[i].preview_extension &&
      r.warning === b[i].warning,
  );
}

/** What the live preview reads of the screen. */
export interface PreviewInputs extends PlanInputs {
  previewActive: boolean;
  /** A run is in progress. */
  running: boolean;
}

/**
 * One round of the live preview. `apply` receives the plan to show: at once
 * none (the grid shows the current names), then the preview's plan, then
 * the same with the names placed on disk, unless `isCurrent` says the
 * inputs have changed since. A run in progress leaves the shown plan alone;
 * a failing preview leaves none, without a message, and hands its text to
 * `failed` (while the inputs are still current) so that a run can refuse to
 * start. A disk that does not answer leaves the preview's names shown.
 */
export async function startLivePreview(
  s: PreviewInputs,
  call: CallFn,
  apply: (plan: RunPlan | null) => void,
  isCurrent: () => boolean,
  failed: (text: string) => void = () => {},
): Promise<void> {
  if (s.listRows.length === 0) {
    apply(null);
    return;
  }
  if (s.running) return;
  apply(null);
  if (!s.previewActive || (s.sessionId === null && s.selectedPositions.size === 0)) return;
  let plan: RunPlan;
  try {
    plan = await previewPlan(s, call);
  } catch (reason) {
    if (isCurrent()) failed(errorText(reason));
    return;
  }
  if (!isCurrent()) return;
  apply(plan);
  // The grid shows the preview's names in a frame of their own before the play.
  await afterNextFrame();
  if (!isCurrent()) return;
  try {
    const placed = await placePlan(plan, s.collisionStrategy, isCurrent);
    if (placed && isCurrent()) apply({ ...plan, placed });
  } catch {
    // Nothing looked up: the preview's names stay shown.
  }
}

/** Whether any row carries the engine's trim warning. */
export function hasTrimWarning(rows: readonly PreviewRow[]): boolean {
  return rows.some((r) => typeof r.warning === "string" && r.warning.includes(TRIM_WARNING));
}

/** What the Rename button reads of the screen. */
export interface RenameButtonInputs {
  runProgress: RunProgress | null;
  appliedRuleCount: number;
  previewRows: readonly PreviewRow[];
  listRows: readonly unknown[];
  selectedPositions: ReadonlySet<number>;
  sessionId: string | null;
  sessionKind: SessionKind | null;
  totalCount: number | null;
}

/** A session to run: its id and kind are set and its count is known and above 0. */
export function hasSessionToRun(s: Pick<RenameButtonInputs, "sessionId" | "sessionKind" | "totalCount">): boolean {
  return s.sessionId !== null && s.sessionKind !== null && s.totalCount !== null && s.totalCount > 0;
}

export function renameButtonState(s: RenameButtonInputs): { disabled: boolean; tooltip: string | undefined } {
  const session = hasSessionToRun(s);
  const disabled =
    s.runProgress !== null ||
    s.appliedRuleCount === 0 ||
    (s.previewRows.length === 0 && !session) ||
    hasTrimWarning(s.previewRows) ||
    (!session && s.listRows.length > 0 && s.selectedPositions.size === 0);
  return { disabled, tooltip: s.appliedRuleCount === 0 ? RENAME_TOOLTIP_NO_RULES : undefined };
}
