// An index session as the screens use it: a new id, the commands of each
// kind of index, one page read, every entry read page by page, paths written
// into a session and taken out of it, and two path lists merged. Every screen
// reads its sessions through these, so the choice of index by kind is made
// here only.
//
//   const page = await readSessionPage(sessionId, "folders", 400, 200);   // IndexPage
//   const paths = await read_all_session_paths(sessionId, "files", 200, totalCount);
//   const entries = await readSessionEntries(sessionId, "files", 1000);   // until the last page

import { call } from "./commands";
import type { IndexEntry, IndexPage, IndexResult } from "./records";

/** The index of a session: "files" is files_index, "folders" is dirs_index. */
export type SessionKind = "files" | "folders";

/** The commands of each kind of index. */
export const SESSION_COMMANDS = {
  files: { page: "list_index_page", write: "index_paths_into_files_index", remove: "remove_paths_from_index" },
  folders: { page: "list_dir_index_page", write: "index_paths_into_dirs_index", remove: "remove_paths_from_dirs_index" },
} as const;

const commandsOf = (kind: SessionKind) => SESSION_COMMANDS[kind];

export function newSessionId(): string {
  return crypto.randomUUID();
}

/** The entries from `offset` on, at most `limit` of them, and the session's count. */
export function readSessionPage(sessionId: string, kind: SessionKind, offset: number, limit: number): Promise<IndexPage> {
  return call(commandsOf(kind).page, { input: { sessionId, offset, limit } });
}

/**
 * Every entry of a session, one page of `pageSize` after another; rejects at
 * the first failing page. With `totalCount` the pages that count covers are
 * read (at least one); without it, pages until one comes back short or the
 * session's own count is reached.
 */
export async function readSessionEntries(
  sessionId: string,
  kind: SessionKind,
  pageSize: number,
  totalCount?: number,
): Promise<IndexEntry[]> {
  if (!(pageSize > 0)) throw new Error("page size must be positive");
  const entries: IndexEntry[] = [];
  for (let offset = 0; ; offset += pageSize) {
    const page = await readSessionPage(sessionId, kind, offset, pageSize);
    const items = page?.items ?? [];
    entries.push(...items);
    const last =
      totalCount !== undefined
        ? offset + pageSize >= totalCount
        : items.length < pageSize || entries.length >= (page?.totalCount ?? 0);
    if (last) return entries;
  }
}

/** Every path of a session, one page after another; rejects at the first failing page. */
export async function read_all_session_paths(
  sessionId: string,
  kind: SessionKind,
  pageSize: number,
  totalCount: number,
): Promise<string[]> {
  return (await readSessionEntries(sessionId, kind, pageSize, totalCount)).map((e) => e.path);
}

/** Writes `paths` as the whole content of the session (made when new). */
export function writeSessionPaths(sessionId: string, kind: SessionKind, paths: string[]): Promise<IndexResult> {
  return call(commandsOf(kind).write, { input: { sessionId, paths } });
}

/** Takes `paths` out of the session; resolves with how many were in it. */
export function removeSessionPaths(sessionId: string, kind: SessionKind, paths: string[]): Promise<number> {
  return call(commandsOf(kind).remove, { sessionId, paths });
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
