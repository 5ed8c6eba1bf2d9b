// Test fixtures for the run: a small back end on the fake bridge that keeps
// index sessions and a set of existing paths, previews with "prefix" and
// "numbering" rules as the engine does (a session less its excluded paths,
// with the rows whose new name is on its disk), renames within that set (the shared
// rename batch of tests/fakeBackEnd.ts), records history entries and sends
// the rename progress events.

import { installFakeBridge, type FakeBridge } from "../tests/fakeBridge";
import { CATALOG, renameOnDisk, sessionPage } from "../tests/fakeBackEnd";
import type { HistoryLogInput, PreviewItem } from "../shared/records";
import { entryOf } from "../shared/pathText";
import { createSystemRenamerStore } from "./screenStore";
import type { ScreenData } from "./state";
import type { Row } from "./types";

type Args = Record<string, any>;

export const fileRow = (path: string): Row => ({ ...entryOf(path), rowKind: "file" });

/** The screen's own store, with some fields set. */
export function runStore(over: Partial<ScreenData> = {}) {
  const store = createSystemRenamerStore();
  store.setState(over);
  return store;
}

export interface FakeBackEnd {
  fake: FakeBridge;
  files: Set<string>;
  sessions: Map<string, string[]>;
  history: HistoryLogInput[];
  /** Every progress event sent, as [current, total]. */
  progressSeen: [number, number][];
  /** Called before each progress event is sent (to look at the store meanwhile). */
  onProgress: ((current: number, total: number) => void) | null;
  /** The next picker answers, first first. */
  picks: unknown[];
}

function preview(paths: string[], chain: { id: string; parameters: Args }[], offset: number): PreviewItem[] {
  return paths.map((path, i) => {
    const e = entryOf(path);
    let stem = e.name;
    for (const rule of chain) {
      if (rule.id === "prefix") {
        if (/[/\\]/.test(rule.parameters.prefix_string)) throw new Error("Prefix contains illegal characters");
        stem = rule.parameters.prefix_string + stem;
      } else if (rule.id === "numbering") stem = `${stem}-${offset + i + 1}`;
    }
    const warning = chain.some((r) => r.id === "trim_text") ? "Trim length is greater than the current name length" : null;
    return { original_path: path, preview_name: e.extension ? `${stem}.${e.extension}` : stem, preview_extension: e.extension, warning };
  });
}

/** The fake back end; `paths` exist on its "disk". */
export function installFakeBackEnd(paths: string[] = []): FakeBackEnd {
  const back: FakeBackEnd = {
    fake: installFakeBridge(),
    files: new Set(paths),
    sessions: new Map(),
    history: [],
    progressSeen: [],
    onProgress: null,
    picks: [],
  };
  const emit = (current: number, total: number, text: string) => {
    back.progressSeen.push([current, total]);
    back.onProgress?.(current, total);
    window.__TSL_EVENTS__?.([{ event: "rename-progress", payload: [current, total, text] }]);
  };
  const page = sessionPage(back.sessions);
  const index = ({ input }: Args) => {
    const kept = (input.paths ?? input.folderPaths).filter((p: string) => back.files.has(p));
    back.sessions.set(input.sessionId, kept);
    return { sessionId: input.sessionId, totalFiles: kept.length };
  };
  back.fake
    .on("plugin:dialog|open", () => (back.picks.length ? back.picks.shift() : null))
    .on("get_supported_extensions", CATALOG)
    .on("get_rule_macros", [])
    .on("plugin:event|listen", 1)
    .on("plugin:event|unlisten", null)
    .on("list_index_page", page)
    .on("list_dir_index_page", page)
    .on("index_paths_into_files_index", index)
    .on("scan_folders_to_index", index)
    .on("list_files_from_paths", ({ paths: given }: Args) => given.filter((p: string) => back.files.has(p)).map(entryOf))
    .on("preview_rename_batch", ({ input }: Args) => preview(input.paths, input.ruleChain, input.indexOffset ?? 0))
    .on("preview_index_session", ({ input }: Args) => {
      const excluded = new Set<string>(input.excludedPaths);
      const paths = back.sessions.get(input.sessionId) ?? [];
      const run = paths.filter((p) => !excluded.has(p));
      const rows = new Map(preview(run, input.ruleChain, 0).map((r) => [r.original_path, r]));
      const target = (r: PreviewItem) => `${r.original_path.slice(0, r.original_path.lastIndexOf("/"))}/${r.preview_name}`;
      return {
        paths,
        names: paths.map((p) => rows.get(p)?.preview_name ?? null),
        warnings: paths.map((p) => rows.get(p)?.warning ?? null),
        taken: paths.flatMap((p, k) => {
          const r = rows.get(p);
          return r && target(r) !== p && back.files.has(target(r)) ? [k] : [];
        }),
      };
    })
    .on("execute_rename_batch", ({ items, strategy }: Args) => {
      const disk = { has: (p: string) => back.files.has(p), move: (from: string, to: string) => void (back.files.delete(from), back.files.add(to)) };
      const results = renameOnDisk(items, strategy, disk, emit);
      emit(items.length, items.length, "");
      return results;
    })
    .on("append_history_log", ({ input }: Args) => {
      back.history.push(input);
      return "batch-id";
    });
  return back;
}

export const PREFIX = (text: string) => ({ id: "prefix", name: "Add Prefix", parameters: { prefix_string: text } });
export const NUMBERING = {
  id: "numbering",
  name: "Add Ascending Numbers",
  parameters: { separator: "Hyphen (-)", start_value: 1, step_value: 1, padding_zeros: 0, position: "End" },
};
