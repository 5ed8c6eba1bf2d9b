// Path texts the screens show: pure functions over '/' and '\' alike.

import type { IndexEntry } from "./records";

/**
 * The file name of a path: the part after the last "/" or "\" (the whole path
 * without either; empty when the path ends with one).
 */
export function fileNameOf(path: string): string {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return cut < 0 ? path : path.slice(cut + 1);
}

/** The index entry of a path: its stem, its extension without the dot (a leading dot is part of the stem) and its folder. */
export function entryOf(path: string): IndexEntry {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  const file = path.slice(cut + 1);
  const dot = file.lastIndexOf(".");
  return {
    path,
    name: dot > 0 ? file.slice(0, dot) : file,
    extension: dot > 0 ? file.slice(dot + 1) : "",
    dir: cut < 0 ? "" : path.slice(0, cut),
  };
}
