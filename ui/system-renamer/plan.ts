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
//   const plan = await previewPlan(inputs, call);                  // the preview's names
//   const placed = await placePlan(plan, "append_number", isCurrent);
//   const shown = shownRows({ ...plan, placed }, listRows);        // the grid's rows
//   const orders = ordersOf(plan.rows);                            // what "Rename" sends

import type { CallFn } from "../shared/commands";
import type { CollisionStrategy, ExecuteItem } from "../shared/records";
import { existingPaths, placedNames, targetPath } from "../shared/takenNames";
import type { RenameRule } from "./rules";
import type { PreviewRow, Row, SessionKind } from "./types";

export interface RunPlan {
  /** The run's rows in run order, with the preview's names: the orders "Rename" sends. */
  rows: PreviewRow[];
  /** Index mode: the positions in `rows` whose new name an entry on disk holds. */
  taken: ReadonlySet<number> | null;
  /** The name each row will end under, once the disk has answered. */
  placed: readonly string[] | null;
  /** The position in `rows` of each path. */
  at: ReadonlyMap<string, number>;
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

/** One order per row: its path and the preview's name. */
export function ordersOf(rows: readonly PreviewRow[]): ExecuteItem[] {
  return rows.map((r) => ({ original_path: r.original_path, new_name: r.preview_name }));
}

/** The plan of the preview's rows, its names not placed yet. */
export function planOf(rows: PreviewRow[], taken: ReadonlySet<number> | null): RunPlan {
  return { rows, taken, placed: null, at: new Map(rows.map((r, k) => [r.original_path, k])) };
}

/** The preview of the run's rows in the screen's mode; rejects with a rule's error. */
export async function previewPlan(s: PlanInputs, call: CallFn): Promise<RunPlan> {
  const ruleChain = [...s.ruleChain];
  const { collisionStrategy } = s;
  if (s.sessionId !== null && s.sessionKind !== null) {
    const input = { sessionId: s.sessionId, sessionKind: s.sessionKind, excludedPaths: [...s.deselectedPaths], ruleChain, collisionStrategy };
    const reply = await call("preview_index_session", { input });
    return planOf(reply?.rows ?? [], new Set(reply?.taken ?? []));
  }
  const paths = ascending(s.selectedPositions).flatMap((i) => (s.listRows[i] ? [s.listRows[i].path] : []));
  if (paths.length === 0) return planOf([], null);
  return planOf((await call("preview_rename_batch", { input: { paths, ruleChain, collisionStrategy } })) ?? [], null);
}

/**
 * The name each row of `plan` will end under, or null when `isCurrent`
 * turned false meanwhile. The names the back end checked are answered from
 * its reply; the disk is asked only about the rest (numbered names, list
 * mode's targets), in large chunks. In index mode only the folders where
 * something can collide are played through (a target held on disk, or one
 * target for two rows): in every other folder each row ends under the
 * preview's name, as no name it takes is held or taken by another row.
 */
export async function placePlan(plan: RunPlan, strategy: CollisionStrategy, isCurrent: () => boolean): Promise<string[] | null> {
  const orders = ordersOf(plan.rows);
  const names = orders.map((o) => o.new_name);
  const played = plan.taken ? collidingRows(orders, plan.taken) : orders.map((_, k) => k);
  if (played.length === 0) return names;
  const answered = new Map<string, boolean>();
  if (plan.taken) for (const k of played) answered.set(targetPath(orders[k]), plan.taken.has(k));
  const lookUp = async (paths: readonly string[]) => {
    const found = new Set<string>();
    const ask: string[] = [];
    for (const p of paths) {
      const held = answered.get(p);
      if (held === undefined) ask.push(p);
      else if (held) found.add(p);
    }
    if (ask.length > 0) for (const p of await existingPaths(ask)) found.add(p);
    return found;
  };
  const placed = await placedNames(
    played.map((k) => orders[k]),
    isCurrent,
    lookUp,
    strategy,
  );
  if (!placed) return null;
  played.forEach((k, i) => (names[k] = placed.names[i]));
  return names;
}

const folderOf = (path: string) => path.slice(0, Math.max(0, path.lastIndexOf("/")));

/**
 * The positions of the orders in folders where something can collide: a
 * target held on disk (`taken`, which also holds the targets that are rows
 * of the batch) or a target two orders share. A new name that leads into
 * another folder makes every order count.
 */
function collidingRows(orders: readonly ExecuteItem[], taken: ReadonlySet<number>): number[] {
  if (orders.some((o) => o.new_name.includes("/"))) return orders.map((_, k) => k);
  const busy = new Set<string>();
  const targets = new Set<string>();
  orders.forEach((o, k) => {
    const target = targetPath(o);
    if (taken.has(k) || targets.has(target)) busy.add(folderOf(o.original_path));
    targets.add(target);
  });
  if (busy.size === 0) return [];
  return orders.flatMap((o, k) => (busy.has(folderOf(o.original_path)) ? [k] : []));
}

/** The row as the grid shows it when it is not previewed: its current name. */
export function unchanged_preview_row(row: Row): PreviewRow {
  const name = row.rowKind === "folder" || row.extension === "" ? row.name : `${row.name}.${row.extension}`;
  return { original_path: row.path, preview_name: name, preview_extension: row.extension, warning: null };
}

/**
 * The grid's rows: a row of the plan shows the name it will end under (the
 * preview's until the disk has answered), every other row its current name.
 */
export function shownRows(plan: RunPlan | null, listRows: readonly Row[]): PreviewRow[] {
  return listRows.map((row) => {
    const k = plan?.at.get(row.path);
    if (!plan || k === undefined) return unchanged_preview_row(row);
    const planned = plan.rows[k];
    const name = plan.placed?.[k] ?? planned.preview_name;
    if (name === planned.preview_name) return planned;
    const unchanged = unchanged_preview_row(row);
    // Left under its own name (a taken target under "skip").
    if (name === unchanged.preview_name) return { ...unchanged, warning: planned.warning };
    return { ...planned, preview_name: name };
  });
}
