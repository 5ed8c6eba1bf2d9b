// An index session: a new id, every path of it read page by page, and
// two path lists merged.

import { call } from "./commands";

export function newSessionId(): string {
  return crypto.randomUUID();
}

/** Every path of a session, one page after another; rejects at the first failing page. */
export async function read_all_session_paths(
  sessionId: string,
  kind: string,
  pageSize: number,
  totalCount: number,
): Promise<string[]> {
  if (!(pageSize > 0)) throw new Error("page size must be positive");
  const pages = Math.max(1, Math.ceil(totalCount / pageSize));
  const command = kind === "folders" ? "list_dir_index_page" : "list_index_page";
  const paths: string[] = [];
  for (let p = 0; p < pages; p++) {
    const page = await call(command, { input: { sessionId, offset: p * pageSize, limit: pageSize } });
    for (const item of page?.items ?? []) paths.push(item.path);
  }
  return paths;
}

/** Paths in order, the first of equal paths kept (exact text). */
export function unionPaths(first: readonly string[], second: readonly string[]): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const p of [...first, ...second]) {
    if (seen.has(p)) continue;
    seen.add(p);
    out.push(p);
  }
  return out;
}
