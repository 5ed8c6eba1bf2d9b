// The count above a file list.

/** "Showing {n} item(s)[ of {total}][ (files)|(folders)]". */
export function showingText(n: number, totalCount: number | null, kind: "files" | "folders" | null = null): string {
  let text = `Showing ${n} item(s)`;
  if (totalCount !== null) text += ` of ${totalCount}`;
  if (kind) text += ` (${kind})`;
  return text;
}
