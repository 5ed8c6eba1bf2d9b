// Test fixtures: a fake back end for the Media Renamer that keeps files,
// their EXIF records and their modification times in memory, scans, pages,
// renames (numbering taken names as the back end's "append_number" does:
// the name itself, then name_1, name_2, ...; a repeat of a (folder, name)
// from the number after the last one placed; with its progress events) and
// records history and macros.

import type { ExifData, HistoryLogInput, IndexEntry, RuleMacro } from "../shared/records";
import { installFakeBridge, type FakeBridge } from "../tests/fakeBridge";
import { CATALOG } from "../system-renamer/fixtures";
import { entryOf } from "../shared/pathText";

const numbered = (name: string, k: number) => {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? `${name.slice(0, dot)}_${k}${name.slice(dot)}` : `${name}_${k}`;
};

export function exifOf(date: string | null, extra: Partial<ExifData> = {}): ExifData {
  return { date_taken: date, camera_make: "Canon", camera_model: "EOS R5", width: 6000, height: 4000, gps_lat: null, gps_lon: null, ...extra };
}

type Args = Record<string, unknown>;

export interface FakeMedia {
  fake: FakeBridge;
  /** Path -> EXIF (absent: read_exif fails). */
  exif: Map<string, ExifData>;
  /** Path -> modification time in seconds. */
  files: Map<string, number>;
  /** Other files on disk (listed by list_files_from_paths, never renamed). */
  other: Set<string>;
  sessions: Map<string, string[]>;
  picks: unknown[];
  history: HistoryLogInput[];
  macros: RuleMacro[];
  /** Most read_exif calls outstanding at one time. */
  maxExifInFlight: () => number;
  /** Sends a batch of events to the page. */
  emit: (event: string, payload: unknown) => void;
}

export function installFakeMedia(): FakeMedia {
  const exif = new Map<string, ExifData>();
  const files = new Map<string, number>();
  /** Files on disk that are neither photos nor videos. */
  const other = new Set<string>();
  const sessions = new Map<string, string[]>();
  const picks: unknown[] = [];
  const history: HistoryLogInput[] = [];
  const macros: RuleMacro[] = [];
  let inFlight = 0;
  let maxInFlight = 0;
  let nextMacro = 1;
  const emit = (event: string, payload: unknown) => window.__TSL_EVENTS__?.([{ event, payload }]);
  const under = (folder: string) => [...files.keys()].filter((p) => p.startsWith(`${folder}/`)).sort();

  const fake = installFakeBridge({
    get_supported_extensions: CATALOG,
    "plugin:dialog|open": () => (picks.length ? picks.shift() : null),
    "plugin:event|listen": 1,
    "plugin:event|unlisten": null,
    list_files_from_paths: (args: Args) => (args.paths as string[]).filter((p) => files.has(p) || other.has(p)).map(entryOf),
    scan_folder_to_index: (args: Args) => {
      const input = args.input as { sessionId: string; folderPath: string; extensionFilter: string | null };
      const wanted = input.extensionFilter ? new Set(input.extensionFilter.split(",")) : null;
      const found = under(input.folderPath).filter((p) => !wanted || wanted.has(entryOf(p).extension.toLowerCase()));
      sessions.set(input.sessionId, found);
      return { sessionId: input.sessionId, totalFiles: found.length };
    },
    index_paths_into_files_index: (args: Args) => {
      const input = args.input as { sessionId: string; paths: string[] };
      sessions.set(input.sessionId, [...new Set(input.paths)]);
      return { sessionId: input.sessionId, totalFiles: sessions.get(input.sessionId)!.length };
    },
    list_index_page: (args: Args) => {
      const { sessionId, offset, limit } = args.input as { sessionId: string; offset: number; limit: number };
      const all = sessions.get(sessionId) ?? [];
      return { totalCount: all.length, items: all.slice(offset, offset + limit).map(entryOf) };
    },
    read_exif: async (args: Args) => {
      inFlight += 1;
      maxInFlight = Math.max(maxInFlight, inFlight);
      await Promise.resolve();
      inFlight -= 1;
      const found = exif.get(args.path as string);
      if (!found) throw new Error("Failed to read the image");
      return found;
    },
    get_file_metadata: (args: Args) => {
      const path = args.path as string;
      if (!files.has(path)) return Promise.reject(new Error("No such file or directory (os error 2)"));
      const e: IndexEntry = entryOf(path);
      return {
        path,
        name: e.extension ? `${e.name}.${e.extension}` : e.name,
        directory: e.dir,
        size_bytes: 1000,
        size_formatted: "1000 B",
        extension: e.extension,
        created_secs: files.get(path),
        modified_secs: files.get(path),
      };
    },
    execute_rename_batch: (args: Args) => {
      const items = args.items as { original_path: string; new_name: string }[];
      const next = new Map<string, number>();
      return items.map((item, i) => {
        emit("rename-progress", [i + 1, items.length, item.original_path]);
        const dir = entryOf(item.original_path).dir;
        let target = `${dir}/${item.new_name}`;
        if (target === item.original_path) return { original_path: item.original_path, target_path: target, status: "skipped" };
        const key = `${dir}||${item.new_name}`;
        let k = next.get(key) ?? 0;
        if (k === 0 && !files.has(target)) next.set(key, 2);
        else {
          k = Math.max(k, 1);
          while (files.has((target = `${dir}/${numbered(item.new_name, k)}`))) k++;
          next.set(key, k + 1);
        }
        files.set(target, files.get(item.original_path)!);
        files.delete(item.original_path);
        const e = exif.get(item.original_path);
        if (e) exif.set(target, e);
        return { original_path: item.original_path, target_path: target, status: "success" };
      });
    },
    append_history_log: (args: Args) => {
      history.push(args.input as HistoryLogInput);
      return "batch-1";
    },
    get_rule_macros: (args: Args) => macros.filter((m) => m.macro_kind === args.macroKind),
    save_rule_macro: (args: Args) => {
      const macro = {
        macro_id: `m${nextMacro++}`,
        name: args.name as string,
        description: args.description as string,
        rule_chain: args.ruleChain,
        macro_kind: args.macroKind as string,
      } as RuleMacro;
      macros.push(macro);
      return macro.macro_id;
    },
    delete_rule_macro: (args: Args) => {
      const at = macros.findIndex((m) => m.macro_id === args.macroId);
      if (at >= 0) macros.splice(at, 1);
      return null;
    },
  });
  return { fake, exif, files, other, sessions, picks, history, macros, maxExifInFlight: () => maxInFlight, emit };
}
