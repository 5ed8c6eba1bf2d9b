// Path texts the screens show: pure functions over '/' and '\' alike.

/**
 * The file name of a path: the part after the last "/" or "\" (the whole path
 * without either; empty when the path ends with one).
 */
export function fileNameOf(path: string): string {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return cut < 0 ? path : path.slice(cut + 1);
}
