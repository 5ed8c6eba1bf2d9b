// Test fixtures: the catalogue (tests/fakeBackEnd.ts), and an in-memory index
// on the fake bridge that answers the session commands.

import { entryOf } from "../shared/pathText";
import { installFakeBridge, type FakeBridge } from "../tests/fakeBridge";
import { CATALOG, sessionPage } from "../tests/fakeBackEnd";
import type { PreviewItem } from "../shared/records";
import type { Row } from "./types";

export const fileRowOf = (path: string): Row => ({ ...entryOf(path), rowKind: "file" });

/** A preview row of a ".txt" name. */
export const previewed = (path: string, name: string, warning: string | null = null): PreviewItem => ({
  original_path: path,
  preview_name: name,
  preview_extension: "txt",
  warning,
});

/** `n` paths "/d/f0001.txt" ... under `dir`. */
export function pathsIn(dir: string, n: number, ext = "txt"): string[] {
  return Array.from({ length: n }, (_, i) => `${dir}/f${String(i).padStart(4, "0")}.${ext}`);
}

type Args = Record<string, unknown>;

export interface FakeIndex {
  fake: FakeBridge;
  files: Map<string, string[]>;
  dirs: Map<string, string[]>;
  /** What the next folder scans find, by folder path. */
  folderContents: Map<string, string[]>;
  /** The next picker answers, first first. */
  picks: unknown[];
}

/** A fake bridge whose index commands work on in-memory sessions. */
export function installFakeIndex(): FakeIndex {
  const files = new Map<string, string[]>();
  const dirs = new Map<string, string[]>();
  const folderContents = new Map<string, string[]>();
  const picks: unknown[] = [];
  const unique = (paths: string[]) => [...new Set(paths)];
  const remove = (table: Map<string, string[]>) => (args: Record<string, unknown>) => {
    const { sessionId, paths } = args as { sessionId: string; paths: string[] };
    const before = table.get(sessionId) ?? [];
    const after = before.filter((p) => !paths.includes(p));
    table.set(sessionId, after);
    return before.length - after.length;
  };
  const fake = installFakeBridge({
    get_supported_extensions: CATALOG,
    "plugin:dialog|open": () => (picks.length ? picks.shift() : null),
    list_files_from_paths: (args: Args) => (args.paths as string[]).map(entryOf),
    scan_folder_to_index: (args: Args) => {
      const input = args.input as { sessionId: string; folderPath: string };
      const found = folderContents.get(input.folderPath);
      if (!found) return Promise.reject(new Error("Not a directory"));
      files.set(input.sessionId, [...found]);
      return { sessionId: input.sessionId, totalFiles: found.length };
    },
    scan_folders_to_index: (args: Args) => {
      const input = args.input as { sessionId: string; folderPaths: string[] };
      const found = unique(input.folderPaths.flatMap((f) => [f, ...(folderContents.get(f) ?? [])]));
      dirs.set(input.sessionId, found);
      return { sessionId: input.sessionId, totalFiles: found.length };
    },
    index_paths_into_files_index: (args: Args) => {
      const input = args.input as { sessionId: string; paths: string[] };
      files.set(input.sessionId, unique(input.paths));
      return { sessionId: input.sessionId, totalFiles: files.get(input.sessionId)!.length };
    },
    index_paths_into_dirs_index: (args: Args) => {
      const input = args.input as { sessionId: string; paths: string[] };
      dirs.set(input.sessionId, unique(input.paths));
      return { sessionId: input.sessionId, totalFiles: dirs.get(input.sessionId)!.length };
    },
    list_index_page: sessionPage(files),
    list_dir_index_page: sessionPage(dirs),
    remove_paths_from_index: remove(files),
    remove_paths_from_dirs_index: remove(dirs),
  });
  return { fake, files, dirs, folderContents, picks };
}
