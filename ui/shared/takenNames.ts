// Names taken on disk: where a rename batch under "append_number" will put
// each of its orders, found before the run. The back end numbers an order
// whose target is held (by a file outside the batch, an unticked row, or a
// row of the batch not yet renamed) and a repeat of a name the batch already
// placed; this module plays the batch through in the page with the same
// rules, asking the disk which names exist with `list_files_from_paths`.
//
//   const placed = await placedNames(orders);  // one final file name per order
//   // orders [{"/p/a.jpg" -> "x.jpg"}, {"/p/b.jpg" -> "x.jpg"}] with /p/x.jpg
//   // on disk: names ["x_1.jpg", "x_2.jpg"]
//   // the same orders again once run, [{"/p/x_1.jpg" -> "x.jpg"}, {"/p/x_2.jpg"
//   // -> "x.jpg"}]: names ["x_1.jpg", "x_2.jpg"], both unchanged
//   numberedCount(results, orders)           // rows that ended under a numbered name
//
// First the orders that stay as they are (left out of the batch, so a batch
// run twice changes nothing the second time):
//  0. An order whose file already is named `new_name`, or `new_name`
//     numbered k (rule 4), is unchanged when the numbering of its name would
//     not stop before k: every name of the sequence new_name, new_name_1,
//     new_name_2, ... below its own is held now (by a file, another row of
//     the batch included), new_name_1 excepted when a row of the same name
//     already is named new_name (after the name itself the numbering goes on
//     at 2). Which orders stay does not depend on their order in the batch.
// Then the rest, as the rename batch applies them to files (orders in input
// order), the unchanged ones being files that hold their names:
//  1. The target is the source's folder (its text up to the last "/") joined
//     with the new name.
//  2. A table keyed by (folder, name): the first order of a key tries the
//     name itself, then name_1, name_2, ...; a later order of the key tries
//     from the number after the last one placed (name_2 after the name
//     itself), the first free one taken.
//  3. A name is free when no entry holds it: the disk as looked up, less the
//     sources already renamed, plus the targets already placed.
//  4. Numbered names cut the name at its last dot ("IMG.JPG" -> "IMG_1.JPG";
//     ".hidden" -> ".hidden_1"; "name." -> "name_1."): `numberedFileName` of
//     names.ts, the back end's collision numbering.
// An order whose final name would exceed `maxBytes` is left out of the play
// (the screen leaves it out of the batch) and marked `tooLong`.
// Under another strategy than "append_number" nothing is numbered: "skip"
// leaves an order whose target is taken (rule 3) under its current name,
// and every other text replaces the target.

import { call } from "./commands";
import { numberedFileName, splitName } from "./names";
import { fileNameOf } from "./pathText";
import type { CollisionStrategy, ExecuteItem, HistoryItem } from "./records";

/** The longest file name the file systems take, in UTF-8 bytes. */
export const MAX_NAME_BYTES = 255;
/** Paths per `list_files_from_paths` call: a few milliseconds of the host's main thread. */
export const LOOK_UP_CHUNK = 500;
/** Numbered names asked for at once after a taken one. */
const LOOK_AHEAD = 4;

const encoder = new TextEncoder();
export const nameBytes = (name: string) => encoder.encode(name).length;

// Rule 4 is the one numbered name of names.ts.

const folderOf = (path: string) => {
  const cut = path.lastIndexOf("/");
  return cut < 0 ? "." : path.slice(0, cut);
};
const joinName = (folder: string, name: string) => (folder.endsWith("/") ? folder + name : `${folder}/${name}`);

/** Where an order's new name puts it before any numbering (rule 1). */
export const targetPath = (order: ExecuteItem) => joinName(folderOf(order.original_path), order.new_name);

export interface Placed {
  /** The final file name of each order. */
  names: string[];
  /** Per order: its final name is over the limit, so it is left out. */
  tooLong: boolean[];
  /** Per order: its file already holds its final name (rule 0), so it is left out. */
  unchanged: boolean[];
}

export interface Play extends Placed {
  /** Paths whose existence the play needed and `known` did not hold. */
  unknown: string[];
}

/** The number k of `current` as `name` numbered k (0: the name itself), or null when it is neither. */
function numberIn(current: string, name: string): number | null {
  if (current === name) return 0;
  const { stem, extension } = splitName(name);
  const head = `${stem}_`;
  const tail = extension === null ? "" : `.${extension}`;
  if (current.length <= head.length + tail.length || !current.startsWith(head) || !current.endsWith(tail)) return null;
  const digits = current.slice(head.length, current.length - tail.length);
  if (!/^[1-9][0-9]*$/.test(digits)) return null;
  const k = Number(digits);
  return Number.isSafeInteger(k) && numberedFileName(name, k) === current ? k : null;
}

/**
 * Rule 0: the orders that stay as they are. `held` answers whether a path
 * is held now, or undefined when that is not known yet (then the path is
 * gathered into `unknown`, with the next few numbered names, and counted as
 * free).
 */
function unchangedOrders(orders: readonly ExecuteItem[], held: (path: string) => boolean | undefined, unknown: Set<string>): boolean[] {
  const groups = new Map<string, { folder: string; name: string; members: { at: number; k: number }[] }>();
  orders.forEach((order, at) => {
    const k = numberIn(fileNameOf(order.original_path), order.new_name);
    if (k === null) return;
    const folder = folderOf(order.original_path);
    const key = `${folder}||${order.new_name}`;
    let group = groups.get(key);
    if (!group) groups.set(key, (group = { folder, name: order.new_name, members: [] }));
    group.members.push({ at, k });
  });
  const unchanged = orders.map(() => false);
  for (const { folder, name, members } of groups.values()) {
    const own = new Set<number>();
    let top = 0;
    for (const m of members) {
      own.add(m.k);
      top = Math.max(top, m.k);
    }
    // The first number the batch would place a row of this name at: the
    // rows named from it on would move.
    let free = 0;
    for (; free <= top; free++) {
      if (own.has(free) || (free === 1 && own.has(0))) continue;
      const answer = held(joinName(folder, free === 0 ? name : numberedFileName(name, free)));
      if (answer === undefined) {
        for (let j = 1; j <= LOOK_AHEAD; j++) unknown.add(joinName(folder, numberedFileName(name, free + j)));
      }
      if (!answer) break;
    }
    for (const m of members) if (m.k < free) unchanged[m.at] = true;
  }
  return unchanged;
}

/**
 * Plays the batch through (the rules above). `known` answers whether a path
 * exists; a path it lacks is gathered into `unknown` (with the next few
 * numbered names) and counted as free, so one play gathers every question
 * its answers raise.
 */
export function playBatch(
  orders: readonly ExecuteItem[],
  known: ReadonlyMap<string, boolean>,
  maxBytes = MAX_NAME_BYTES,
  strategy: CollisionStrategy = "append_number",
): Play {
  const sources = new Set(orders.map((o) => o.original_path));
  const gone = new Set<string>();
  const placed = new Set<string>();
  const next = new Map<string, number>();
  const unknown = new Set<string>();
  const asked = (path: string): boolean | undefined => {
    const answer = known.get(path);
    if (answer === undefined) unknown.add(path);
    return answer;
  };
  const unchanged = unchangedOrders(orders, (path) => (sources.has(path) ? true : asked(path)), unknown);
  const taken = (path: string): boolean => {
    if (placed.has(path)) return true;
    if (gone.has(path)) return false;
    if (sources.has(path)) return true;
    return asked(path) ?? false;
  };
  const tooLong: boolean[] = [];
  const names = orders.map((order, i) => {
    tooLong[i] = false;
    if (unchanged[i]) return fileNameOf(order.original_path);
    const folder = folderOf(order.original_path);
    const target = joinName(folder, order.new_name);
    if (strategy === "skip" && taken(target)) return fileNameOf(order.original_path);
    const key = `${folder}||${order.new_name}`;
    const before = next.get(key);
    let k = before ?? 0;
    let name = order.new_name;
    if (strategy !== "append_number" || (k === 0 && !taken(target))) {
      next.set(key, 2);
    } else {
      if (k === 0) k = 1;
      for (;; k++) {
        name = numberedFileName(order.new_name, k);
        const path = joinName(folder, name);
        if (!known.has(path) && !placed.has(path) && !sources.has(path)) {
          for (let j = 1; j <= LOOK_AHEAD; j++) {
            const ahead = joinName(folder, numberedFileName(order.new_name, k + j));
            if (!known.has(ahead)) unknown.add(ahead);
          }
        }
        if (!taken(path)) break;
      }
      next.set(key, k + 1);
    }
    if (nameBytes(name) > maxBytes) {
      // Left out of the batch: as if the order were not there.
      if (before === undefined) next.delete(key);
      else next.set(key, before);
      tooLong[i] = true;
      return name;
    }
    const path = joinName(folder, name);
    placed.add(path);
    gone.delete(path);
    placed.delete(order.original_path);
    gone.add(order.original_path);
    return name;
  });
  return { names, tooLong, unchanged, unknown: [...unknown] };
}

/** The paths of `paths` that exist (files or folders), asked a chunk at a time. */
export async function existingPaths(paths: readonly string[]): Promise<Set<string>> {
  const found = new Set<string>();
  for (let at = 0; at < paths.length; at += LOOK_UP_CHUNK) {
    const rows = await call("list_files_from_paths", { paths: paths.slice(at, at + LOOK_UP_CHUNK) });
    for (const row of rows ?? []) found.add(row.path);
  }
  return found;
}

/**
 * The final file name of every order as the batch will place it, after
 * asking the disk about every name the play needs (`known` may hold answers
 * already); null when `isCurrent` turned false meanwhile (a newer plan came).
 */
export async function placedNames(
  orders: readonly ExecuteItem[],
  isCurrent: () => boolean = () => true,
  lookUp: (paths: readonly string[]) => Promise<Set<string>> = existingPaths,
  strategy: CollisionStrategy = "append_number",
  known = new Map<string, boolean>(),
): Promise<Placed | null> {
  for (;;) {
    const play = playBatch(orders, known, MAX_NAME_BYTES, strategy);
    if (play.unknown.length === 0) return { names: play.names, tooLong: play.tooLong, unchanged: play.unchanged };
    const found = await lookUp(play.unknown);
    if (!isCurrent()) return null;
    for (const p of play.unknown) known.set(p, found.has(p));
  }
}

/** The rows renamed under another name than their order's (numbered by the batch). */
export function numberedCount(results: readonly HistoryItem[], orders: readonly ExecuteItem[]): number {
  let n = 0;
  results.forEach((r, i) => {
    if (r.status === "success" && orders[i] && fileNameOf(r.target_path) !== orders[i].new_name) n += 1;
  });
  return n;
}

/** The summary's line for those rows. */
export function numberedText(count: number): string {
  return count === 1 ? "Numbered: 1 file, its name was taken." : `Numbered: ${count} files, their names were taken.`;
}
