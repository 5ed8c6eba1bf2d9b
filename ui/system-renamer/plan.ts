// The names a run will give, shown before it. The rows the run renames are
// previewed as the run sends them: list mode the ticked rows, counted from
// 0 (`preview_rename_batch`); index mode the whole session less its unticked
// paths, counted from 0 in session order (`preview_index_session`, which also
// says which new names an entry on disk holds). Then the batch is played
// through as the rename batch will place it (shared/takenNames.ts): names
// held on disk numbered under "append_number", left under "skip". Every page
// of a session shows its rows from the one plan, so a page flip asks the
// back end nothing; an unticked row is in no plan, keeps its current name
// and holds it on disk like any file outside the batch.
//
// A plan lists the rows the screen holds in order (list mode the loaded
// rows, index mode every row of the session), each with its name in the
// run or none; the grid's row r of the page at `offset` is position
// offset + r.
//
//   const plan = await previewPlan(inputs, call);                  // the preview's names
//   const placed = await placePlan(plan, "append_number", isCurrent);
//   const shown = shownRows({ ...plan, placed }, listRows, offset); // the grid's rows
//   const orders = planOrders({ ...plan, placed }, "append_number"); // what "Rename" sends

import type { CallFn } from "../shared/commands";
import { splitName } from "../shared/names";
import { fileNameOf } from "../shared/pathText";
import type { CollisionStrategy, ExecuteItem } from "../shared/records";
import { frameKeeper } from "../shared/chunkedCalls";
import { existingPaths, placedNames, targetPath } from "../shared/takenNames";
import type { RenameRule } from "./rules";
import type { PreviewRow, Row } from "./types";
import type { SessionKind } from "../shared/indexSession";

export interface RunPlan {
  /** The paths of the rows, in order. */
  paths: readonly string[];
  /** At each position, the preview's name; null for a row the run leaves out (unticked). */
  names: readonly (string | null)[];
  /** At each position, the rules' warning or null. */
  warnings: readonly (string | null)[];
  /** Index mode: the positions whose new name an entry on disk holds; null in list mode. */
  taken: ReadonlySet<number> | null;
  /** At each position, the name the row will end under, once the disk has answered. */
  placed: readonly (string | null)[] | null;
}

/** What a plan is made from. */
export interface PlanInputs {
  listRows: readonly Row[];
  selectedPositions: ReadonlySet<number>;
  sessionId: string | null;
  sessionKind: SessionKind | null;
  deselectedPaths: ReadonlySet<string>;
  ruleChain: readonly RenameRule[];
  collisionStrategy: CollisionStrategy;
}

/** Selected positions in ascending order. */
export function ascending(selected: ReadonlySet<number>): number[] {
  return [...selected].sort((a, b) => a - b);
}

/** The positions of the run's rows, in run order. */
export function runPositions(plan: RunPlan): number[] {
  const out: number[] = [];
  plan.names.forEach((name, k) => name !== null && out.push(k));
  return out;
}

/**
 * The run's orders: each row of the run with the preview's name, less those
 * the play leaves under their own name though the preview names them
 * otherwise under "append_number" (already named as the batch would number
 * them: sent, the batch would number them once more).
 */
export function planOrders(plan: RunPlan, strategy: CollisionStrategy): ExecuteItem[] {
  const stays = (k: number) =>
    strategy === "append_number" && plan.placed !== null && plan.placed[k] !== plan.names[k] && plan.placed[k] === fileNameOf(plan.paths[k]);
  return runPositions(plan)
    .filter((k) => !stays(k))
    .map((k) => ({ original_path: plan.paths[k], new_name: plan.names[k]! }));
}

/** Whether a row of the run carries a warning that contains `text`. */
export function planWarns(plan: RunPlan, text: string): boolean {
  return plan.warnings.some((w, k) => w !== null && plan.names[k] !== null && w.includes(text));
}

/** The preview of the run's rows in the screen's mode; rejects with a rule's error. */
export async function previewPlan(s: PlanInputs, call: CallFn): Promise<RunPlan> {
  const ruleChain = [...s.ruleChain];
  const { collisionStrategy } = s;
  if (s.sessionId !== null && s.sessionKind !== null) {
    const input = { sessionId: s.sessionId, sessionKind: s.sessionKind, excludedPaths: [...s.deselectedPaths], ruleChain, collisionStrategy };
    const reply = await call("preview_index_session", { input });
    return { paths: reply.paths, names: reply.names, warnings: reply.warnings, taken: new Set(reply.taken), placed: null };
  }
  const positions = ascending(s.selectedPositions).filter((i) => s.listRows[i]);
  const paths = s.listRows.map((r) => r.path);
  const names: (string | null)[] = paths.map(() => null);
  const warnings: (string | null)[] = paths.map(() => null);
  if (positions.length > 0) {
    const reply = (await call("preview_rename_batch", { input: { paths: positions.map((i) => paths[i]), ruleChain, collisionStrategy } })) ?? [];
    positions.forEach((i, j) => {
      if (!reply[j]) return;
      names[i] = reply[j].preview_name;
      warnings[i] = reply[j].warning;
    });
  }
  return { paths, names, warnings, taken: null, placed: null };
}

/**
 * The name each row of `plan` will end under (null for a row out of the
 * run), or null when `isCurrent` turned false meanwhile. The names the back
 * end checked are known from its reply; the disk is asked only about the
 * rest (numbered names, list mode's targets), in large chunks. In index
 * mode only the folders where something can collide are played through (a
 * target held on disk, or one target for two rows): in every other folder
 * each row ends under the preview's name, as no name it takes is held or
 * taken by another row.
 */
export async function placePlan(plan: RunPlan, strategy: CollisionStrategy, isCurrent: () => boolean): Promise<(string | null)[] | null> {
  const names = [...plan.names];
  const played = plan.taken ? collidingPositions(plan, plan.taken) : [runPositions(plan)];
  const frames = frameKeeper();
  try {
    for (const group of played) {
      const orders = group.map((k) => ({ original_path: plan.paths[k], new_name: plan.names[k]! }));
      // Index mode: the targets the back end checked are known before the play.
      const known = new Map<string, boolean>();
      if (plan.taken) orders.forEach((o, i) => known.set(targetPath(o), plan.taken!.has(group[i])));
      const placed = await placedNames(orders, isCurrent, existingPaths, strategy, known);
      if (!placed) return null;
      group.forEach((k, i) => (names[k] = placed.names[i]));
      // The folders are played apart, so the window draws between them.
      await frames.pause();
      if (!isCurrent()) return null;
    }
  } finally {
    frames.stop();
  }
  return names;
}

const folderOf = (path: string) => path.slice(0, Math.max(0, path.lastIndexOf("/")));

/**
 * The positions of the run's rows in folders where something can collide,
 * one group per folder: a target held on disk (`taken`, which also holds
 * the targets that are rows of the batch) or a name two rows of one folder
 * share. A new name that leads into another folder makes every row count,
 * in one group.
 */
function collidingPositions(plan: RunPlan, taken: ReadonlySet<number>): number[][] {
  const run = runPositions(plan);
  if (run.some((k) => plan.names[k]!.includes("/"))) return [run];
  const busy = new Set<string>();
  for (const k of taken) busy.add(folderOf(plan.paths[k]));
  const seen = new Set<string>();
  for (const k of run) {
    const key = `${folderOf(plan.paths[k])}/${plan.names[k]}`;
    if (seen.has(key)) busy.add(folderOf(plan.paths[k]));
    seen.add(key);
  }
  const groups = new Map<string, number[]>();
  for (const k of run) {
    const folder = folderOf(plan.paths[k]);
    if (!busy.has(folder)) continue;
    const group = groups.get(folder);
    if (group) group.push(k);
    else groups.set(folder, [k]);
  }
  return [...groups.values()];
}

/** The row as the grid shows it when it is not previewed: its current name. */
export function unchanged_preview_row(row: Row): PreviewRow {
  const name = row.rowKind === "folder" || row.extension === "" ? row.name : `${row.name}.${row.extension}`;
  return { original_path: row.path, preview_name: name, preview_extension: row.extension, warning: null };
}

/**
 * The grid's rows, `rows` being the plan's positions from `offset` on: a
 * row of the run shows the name it will end under (the preview's until the
 * disk has answered), every other row its current name.
 */
export function shownRows(plan: RunPlan | null, rows: readonly Row[], offset = 0): PreviewRow[] {
  return rows.map((row, r) => {
    const k = offset + r;
    const planned = plan && plan.paths[k] === row.path ? plan.names[k] : null;
    if (!plan || planned === null) return unchanged_preview_row(row);
    const name = plan.placed?.[k] ?? planned;
    return { original_path: row.path, preview_name: name, preview_extension: splitName(name).extension ?? "", warning: plan.warnings[k] };
  });
}
