// Path texts the screens show: pure functions. On this platform a path's
// parts are separated by "/" only: "\" is an ordinary character of a file
// name (`a\b.txt` is one file, named so), as the back end takes it.

import type { IndexEntry } from "./records";

export const PATH_SEPARATOR = "/";

/** A path cut at its last "/": the folder before it ("" when none) and the name after it. */
export function splitPath(path: string): { dir: string; name: string } {
  const cut = path.lastIndexOf(PATH_SEPARATOR);
  return cut < 0 ? { dir: "", name: path } : { dir: path.slice(0, cut), name: path.slice(cut + 1) };
}

/**
 * The file name of a path: the part after the last "/" (the whole path
 * without one; empty when the path ends with one).
 */
export function fileNameOf(path: string): string {
  return splitPath(path).name;
}

/** The index entry of a path: its stem, its extension without the dot (a leading dot is part of the stem) and its folder. */
export function entryOf(path: string): IndexEntry {
  const { dir, name: file } = splitPath(path);
  const dot = file.lastIndexOf(".");
  return {
    path,
    name: dot > 0 ? file.slice(0, dot) : file,
    extension: dot > 0 ? file.slice(dot + 1) : "",
    dir,
  };
}
