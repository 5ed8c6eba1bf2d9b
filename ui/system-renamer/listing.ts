// The arithmetic of what the screen holds: merging into the list, the kind
// guard, the selection carried across pages and the texts of a row.

import { LIST_MODE_CAP } from "../shared/listCap";
import { splitPath } from "../shared/pathText";
import type { Row, RowKind } from "./types";
import type { IndexEntry } from "../shared/records";
import type { SessionKind } from "../shared/indexSession";

export function rowsOf(entries: readonly IndexEntry[] | null | undefined, rowKind: RowKind): Row[] {
  return (entries ?? []).map((e) => ({ path: e.path, name: e.name, extension: e.extension, dir: e.dir, rowKind }));
}

export function rowKindOf(kind: SessionKind): RowKind {
  return kind === "folders" ? "folder" : "file";
}

/**
 * List mode: the shown rows followed by the new rows not yet listed, cut so
 * that at most 1500 rows are held; `capped` says whether new rows were left out.
 */
export function mergeIntoList(shown: readonly Row[], incoming: readonly Row[]): { rows: Row[]; capped: boolean } {
  const listed = new Set(shown.map((r) => r.path));
  const fresh = incoming.filter((r) => !listed.has(r.path));
  const room = Math.max(0, LIST_MODE_CAP - shown.length);
  const capped = shown.length + fresh.length > LIST_MODE_CAP;
  return { rows: [...shown, ...(capped ? fresh.slice(0, room) : fresh)], capped };
}

/** Whether a load of `target` kind must first ask to switch the working set. */
export function needsKindSwitch(rows: readonly Row[], target: RowKind): boolean {
  return rows.some((r) => r.rowKind !== target);
}

export function switchMessage(target: RowKind): string {
  return target === "folder"
    ? "Your current working set contains files. Adding folders will clear the current list. Continue?"
    : "Your current working set contains folders. Adding files will clear the current list. Continue?";
}

/** The positions of the rows whose path the user has not unchecked. */
export function positionsNotDeselected(rows: readonly Row[], deselected: ReadonlySet<string>): Set<number> {
  const out = new Set<number>();
  rows.forEach((r, i) => {
    if (!deselected.has(r.path)) out.add(i);
  });
  return out;
}

/** `set` with every path of `paths` added (or, with `add` false, taken out). */
export function withPaths(set: ReadonlySet<string>, paths: Iterable<string>, add: boolean): Set<string> {
  const next = new Set(set);
  for (const p of paths) {
    if (add) next.add(p);
    else next.delete(p);
  }
  return next;
}

/** The lists without the positions in `drop`. */
export function withoutPositions<T>(items: readonly T[], drop: ReadonlySet<number>): T[] {
  return items.filter((_, i) => !drop.has(i));
}

/** The text before the last "/", or "—" when that leaves nothing. */
export function directoryOf(path: string): string {
  const { dir } = splitPath(path);
  return dir === "" ? "—" : dir;
}
