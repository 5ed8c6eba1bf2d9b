// The live preview of the System Renamer: what the grid shows for a row that
// is not previewed, the request for the shown rows, how the reply is merged
// back in each mode, the trim warning and the Rename button's rules. Pure
// functions; `startLivePreview` runs one request and drops a late reply.
//
// Index mode sends every row of the shown page (selected or not) with the
// page's offset, so numbers and collisions count over the whole session;
// list mode sends only the selected rows, counted from 0.

import { errorText } from "../shared/bridge";
import type { CallFn } from "../shared/commands";
import type { PreviewInput } from "../shared/records";
import { PAGE_SIZE } from "../shared/paging";
import type { RunProgress } from "../shared/renameRun";
import type { RenameRule } from "./rules";
import type { PreviewRow, Row } from "./types";
import type { SessionKind } from "../shared/indexSession";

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

/** The row as the grid shows it when it is not previewed: its current name. */
export function unchanged_preview_row(row: Row): PreviewRow {
  const name = row.rowKind === "folder" || row.extension === "" ? row.name : `${row.name}.${row.extension}`;
  return { original_path: row.path, preview_name: name, preview_extension: row.extension, warning: null };
}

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

/** Index mode: the reply row where its position is selected, the current name elsewhere. */
export function merge_page_preview(
  reply: readonly PreviewRow[],
  listRows: readonly Row[],
  selected: ReadonlySet<number>,
): PreviewRow[] {
  return reply.map((item, i) => (selected.has(i) || !listRows[i] ? item : unchanged_preview_row(listRows[i])));
}

/**
 * List mode: the reply holds one row per selected position, in ascending
 * order; every other position shows its current name.
 */
export function merge_list_preview(
  reply: readonly PreviewRow[],
  listRows: readonly Row[],
  selected: ReadonlySet<number>,
): PreviewRow[] {
  const rank = new Map<number, number>();
  [...selected].sort((a, b) => a - b).forEach((position, r) => rank.set(position, r));
  return listRows.map((row, i) => {
    const r = rank.get(i);
    return (r !== undefined && reply[r]) || unchanged_preview_row(row);
  });
}

/** Selected positions in ascending order. */
export function ascending(selected: ReadonlySet<number>): number[] {
  return [...selected].sort((a, b) => a - b);
}

/** What the live preview reads of the screen. */
export interface PreviewInputs {
  listRows: readonly Row[];
  ruleChain: readonly RenameRule[];
  sessionId: string | null;
  pageIndex: number;
  collisionStrategy: string;
  previewActive: boolean;
  /** A run is in progress. */
  running: boolean;
  selectedPositions: ReadonlySet<number>;
}

/** The preview request for the shown rows: index mode with the page's offset, list mode for the selection. */
export function previewRequest(s: PreviewInputs): PreviewInput {
  const ruleChain = [...s.ruleChain];
  if (s.sessionId !== null) {
    return {
      paths: s.listRows.map((r) => r.path),
      ruleChain,
      collisionStrategy: s.collisionStrategy,
      indexOffset: s.pageIndex * PAGE_SIZE,
    };
  }
  return {
    paths: ascending(s.selectedPositions).flatMap((i) => (s.listRows[i] ? [s.listRows[i].path] : [])),
    ruleChain,
    collisionStrategy: s.collisionStrategy,
  };
}

/** The reply merged as the mode wants it. */
export function mergePreview(s: PreviewInputs, reply: readonly PreviewRow[]): PreviewRow[] {
  return s.sessionId !== null
    ? merge_page_preview(reply, s.listRows, s.selectedPositions)
    : merge_list_preview(reply, s.listRows, s.selectedPositions);
}

/**
 * One round of the live preview. `apply` receives the rows to show: at once
 * the current names (or nothing when no rows are loaded), then the merged
 * reply, unless `isCurrent` says the inputs have changed since. A run in
 * progress leaves the shown rows alone; a failing request leaves the
 * current names, without a message, and hands its text to `failed` (while
 * the inputs are still current) so that a run can refuse to start.
 */
export async function startLivePreview(
  s: PreviewInputs,
  call: CallFn,
  apply: (rows: PreviewRow[]) => void,
  isCurrent: () => boolean,
  failed: (text: string) => void = () => {},
): Promise<void> {
  if (s.listRows.length === 0) {
    apply([]);
    return;
  }
  if (s.running) return;
  apply(unchangedRows(s.listRows));
  if (!s.previewActive || s.selectedPositions.size === 0) return;
  let reply: PreviewRow[];
  try {
    reply = await call("preview_rename_batch", { input: previewRequest(s) });
  } catch (reason) {
    if (isCurrent()) failed(errorText(reason));
    return;
  }
  if (isCurrent()) apply(mergePreview(s, reply ?? []));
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
