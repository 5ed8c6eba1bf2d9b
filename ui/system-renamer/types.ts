// What the System Renamer holds of the back end's records.

import type { IndexEntry, PreviewItem } from "../shared/records";

export type RowKind = "file" | "folder";

/** One loaded row: an index entry and the kind of load that brought it. */
export interface Row extends IndexEntry {
  rowKind: RowKind;
}

/**
 * What the grid shows of one row: its path, the name it would get (its
 * current name while it is not previewed) and the rules' warning.
 */
export type PreviewRow = PreviewItem;
