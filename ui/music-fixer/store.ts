// The Music Fixer's state and actions. The screen makes one store when it is
// shown and drops it when it is left: the track list lives only here, so a
// later showing starts empty.

import { createStore, type StoreApi } from "zustand/vanilla";
import { useStore } from "zustand";
import { errorText, home_dir, join_paths, pick_paths } from "../shared/bridge";
import { call } from "../shared/commands";
import type { AudioArt, AudioFileResult, ExecuteItem, HistoryTransactionSummary, RenameResult } from "../shared/records";
import { numberedCount } from "../shared/takenNames";
import { success_target_paths, summarize_rename_results, to_history_summary } from "../shared/renameSummary";
import { actionFailure, actionResult, type ActionResult } from "./results";
import { readTagsInChunks } from "./tagChunks";
import { draftOf, tagsToWrite, type FormField, type TagDraft } from "./tagForm";
import { DEFAULT_TAG_TEMPLATE, parseNameTemplate } from "./nameTemplate";
import { DEFAULT_RENAME_TEMPLATE, renameOrders, renamePlan } from "./renameTemplate";
import { AUDIO_EXTENSIONS, IMAGE_EXTENSIONS, audioPathsOf, mergePaths, pickedList, withRenamedPaths, withResults, type Track } from "./tracks";

export interface MusicFixerData {
  tracks: Track[];
  /** Paths of the checked rows; added rows start checked. */
  checked: Set<string>;
  focusedPath: string | null;
  /** The progress line while tags are read. */
  reading: { done: number; total: number } | null;
  /** The load button or batch action at work ("files", "Set cover", …). */
  busy: string | null;
  /** The last batch action's outcome. */
  result: ActionResult | null;
  /** A failed load: the command's text. */
  errorBanner: string | null;
  /** The focused track's cover: undefined while not fetched for it. */
  art: { path: string; art: AudioArt | null } | null;
  /** Changes whenever covers may have changed, so the panel fetches again. */
  artVersion: number;
  draft: TagDraft;
  formError: string | null;
  saving: boolean;
  tagTemplate: string;
  renameTemplate: string;
  confirmClear: boolean;
  /** The rename run's progress while it runs. */
  runProgress: { current: number; total: number } | null;
  /** A finished run waiting in the summary dialog. */
  pendingSummary: HistoryTransactionSummary | null;
  /** The rows of that run renamed under a numbered name. */
  numberedCount: number;
  /** The new paths of that run's renamed rows. */
  renamedPaths: string[];
}

export interface MusicFixerActions {
  addFiles: () => Promise<void>;
  addFolder: () => Promise<void>;
  importItunes: () => Promise<void>;
  /** Adds paths (each once) and reads the tags of the new rows. */
  addPaths: (paths: readonly string[]) => Promise<void>;
  focus: (path: string) => void;
  toggleChecked: (path: string) => void;
  setAllChecked: (checked: boolean) => void;
  editDraft: (field: FormField, text: string) => void;
  saveTags: () => Promise<void>;
  loadArt: (path: string) => Promise<void>;
  setCover: () => Promise<void>;
  askClearTags: () => void;
  answerClearTags: (confirmed: boolean) => Promise<void>;
  setTagTemplate: (text: string) => void;
  applyTagsFromName: () => Promise<void>;
  setRenameTemplate: (text: string) => void;
  /** Renames the checked rows that have a new name. */
  renameFromTags: () => Promise<void>;
  /** A "rename-progress" event: [current, total, …]. */
  renameProgress: (current: number, total: number) => void;
  /** The summary dialog's answer: false takes the renamed rows out of the list. */
  closeSummary: (reloadSuccesses: boolean) => void;
  /** Stops the work of this showing (the screen is left). */
  dispose: () => void;
}

export type MusicFixerState = MusicFixerData & MusicFixerActions;
export type MusicFixerStore = StoreApi<MusicFixerState>;

export function initialData(): MusicFixerData {
  return {
    tracks: [],
    checked: new Set(),
    focusedPath: null,
    reading: null,
    busy: null,
    result: null,
    errorBanner: null,
    art: null,
    artVersion: 0,
    draft: draftOf(null),
    formError: null,
    saving: false,
    tagTemplate: DEFAULT_TAG_TEMPLATE,
    renameTemplate: DEFAULT_RENAME_TEMPLATE,
    confirmClear: false,
    runProgress: null,
    pendingSummary: null,
    numberedCount: 0,
    renamedPaths: [],
  };
}

/** The checked rows' paths in list order. */
export function checkedPaths(s: Pick<MusicFixerData, "tracks" | "checked">): string[] {
  return s.tracks.filter((t) => s.checked.has(t.path)).map((t) => t.path);
}

export function createMusicFixerStore(): MusicFixerStore {
  return createStore<MusicFixerState>()((set, get) => {
    let disposed = false;
    // Reads queue one after another, so rows answer in the order they were asked.
    let reads: Promise<void> = Promise.resolve();

    const focusedTags = () => get().tracks.find((t) => t.path === get().focusedPath)?.tags ?? null;

    /** Reads the tags of `paths` in chunks; the focused row's form follows. */
    const readTags = (paths: readonly string[]): Promise<void> => {
      if (paths.length === 0) return reads;
      reads = reads.then(async () => {
        set({ reading: { done: 0, total: paths.length } });
        await readTagsInChunks(paths, {
          cancelled: () => disposed,
          onChunk: (results, done, total) => {
            const focus = get().focusedPath;
            set((s) => ({ tracks: withResults(s.tracks, results), reading: { done, total } }));
            if (focus !== null && results.some((r) => r.path === focus)) {
              set({ draft: draftOf(focusedTags()), formError: null });
            }
          },
        });
        if (!disposed) set({ reading: null });
      });
      // A fault in one read must not stop the reads queued after it.
      reads = reads.catch((e) => {
        console.error("Reading tags failed", e);
        set({ reading: null });
      });
      return reads;
    };

    /** Runs one load: `busy` while it works, its failure in the banner. */
    const load = async (kind: string, paths: () => Promise<string[] | null>) => {
      if (get().busy) return;
      set({ busy: kind });
      let found: string[] | null = null;
      try {
        found = await paths();
        if (found !== null) set({ errorBanner: null });
      } catch (e) {
        set({ errorBanner: errorText(e) });
      } finally {
        set({ busy: null });
      }
      if (found) await get().addPaths(found);
    };

    /** Runs a batch action on the checked rows, then reads them again. */
    const batch = async (action: string, run: (paths: string[]) => Promise<AudioFileResult[] | null>) => {
      const paths = checkedPaths(get());
      if (paths.length === 0 || get().busy || get().reading || get().runProgress) return;
      set({ busy: action, result: null });
      let changed = false;
      try {
        const rows = await run(paths);
        if (rows === null) return;
        changed = true;
        set({ result: actionResult(action, rows) });
      } catch (e) {
        set({ result: actionFailure(action, errorText(e)) });
      } finally {
        set((s) => ({ busy: null, artVersion: changed ? s.artVersion + 1 : s.artVersion }));
      }
      if (changed) await readTags(paths);
    };

    /** After a run: the renamed rows at their new paths, the history entry, the summary. */
    const finishRun = async (rows: RenameResult[], items: ExecuteItem[]) => {
      const moves = new Map(rows.filter((r) => r.status === "success").map((r) => [r.original_path, r.target_path]));
      set((s) => ({
        tracks: withRenamedPaths(s.tracks, moves),
        checked: new Set([...s.checked].map((p) => moves.get(p) ?? p)),
        focusedPath: s.focusedPath !== null ? (moves.get(s.focusedPath) ?? s.focusedPath) : null,
        // The panel fetches the focused row's cover again by its current
        // path, whether the run moved that row or only others.
        art: null,
        artVersion: s.artVersion + 1,
      }));
      const summary = summarize_rename_results(rows);
      try {
        await call("append_history_log", { input: { operationType: "music_rename", summary: to_history_summary(summary) } });
      } catch (e) {
        set({ errorBanner: errorText(e) });
      }
      set({ pendingSummary: summary, numberedCount: numberedCount(rows, items), renamedPaths: success_target_paths(rows) });
    };

    return {
      ...initialData(),

      addFiles: () =>
        load("files", async () =>
          pickedList(
            await pick_paths({
              multiple: true,
              directory: false,
              filters: [{ name: "Audio Files", extensions: [...AUDIO_EXTENSIONS] }],
            }),
          ),
        ),

      addFolder: () =>
        load("folder", async () => {
          const folder = pickedList(await pick_paths({ multiple: false, directory: true }));
          if (!folder) return null;
          // The listing filters by one extension at most: take every file, keep the audio ones.
          const entries = await call("list_files_from_folder", {
            input: { folderPath: folder[0], recursive: true, extensionFilter: null },
          });
          return audioPathsOf(entries ?? []);
        }),

      importItunes: () =>
        load("itunes", async () => {
          let library: string | null = null;
          try {
            library = await call("find_itunes_library_xml");
          } catch {
            library = null;
          }
          if (!library) {
            let defaultPath: string | undefined;
            try {
              defaultPath = await join_paths([await home_dir(), "Music", "iTunes"]);
            } catch {
              defaultPath = undefined;
            }
            const picked = pickedList(
              await pick_paths({
                multiple: false,
                directory: false,
                filters: [{ name: "iTunes Library", extensions: ["xml", "itl"] }],
                ...(defaultPath ? { defaultPath } : {}),
              }),
            );
            if (!picked) return null;
            library = picked[0];
          }
          return (await call("list_tracks_from_itunes_library", { libraryPath: library })) ?? [];
        }),

      addPaths: async (paths) => {
        const { tracks, added } = mergePaths(get().tracks, paths);
        if (added.length === 0) return;
        set((s) => {
          const checked = new Set(s.checked);
          for (const p of added) checked.add(p);
          return { tracks, checked };
        });
        await readTags(added);
      },

      focus: (path) => {
        if (get().focusedPath === path) return;
        set({ focusedPath: path, formError: null, art: null });
        set({ draft: draftOf(focusedTags()) });
      },

      toggleChecked: (path) =>
        set((s) => {
          const checked = new Set(s.checked);
          if (!checked.delete(path)) checked.add(path);
          return { checked };
        }),

      setAllChecked: (on) => set((s) => ({ checked: on ? new Set(s.tracks.map((t) => t.path)) : new Set() })),

      editDraft: (field, text) => set((s) => ({ draft: { ...s.draft, [field]: text }, formError: null })),

      saveTags: async () => {
        const path = get().focusedPath;
        if (path === null || get().saving) return;
        const { tags, error } = tagsToWrite(focusedTags(), get().draft);
        if (error) return set({ formError: error });
        if (!tags) return;
        set({ saving: true, formError: null });
        try {
          await call("write_audio_tags", { path, tags });
        } catch (e) {
          set({ formError: errorText(e) || "Failed to save tags" });
          return;
        } finally {
          set({ saving: false });
        }
        await readTags([path]);
      },

      loadArt: async (path) => {
        let art: AudioArt | null = null;
        try {
          art = await call("get_audio_art", { path });
        } catch {
          art = null;
        }
        if (get().focusedPath === path) set({ art: { path, art: art ?? null } });
      },

      setCover: () =>
        batch("Set cover", async (audioPaths) => {
          const picked = pickedList(
            await pick_paths({ multiple: false, directory: false, filters: [{ name: "Images", extensions: [...IMAGE_EXTENSIONS] }] }),
          );
          if (!picked) return null;
          return call("inject_audio_art", { audioPaths, imagePath: picked[0] });
        }),

      askClearTags: () => {
        if (checkedPaths(get()).length > 0 && !get().busy) set({ confirmClear: true });
      },

      answerClearTags: async (confirmed) => {
        set({ confirmClear: false });
        if (confirmed) await batch("Clear tags", (paths) => call("clear_audio_tags", { paths }));
      },

      setTagTemplate: (text) => set({ tagTemplate: text }),

      applyTagsFromName: async () => {
        const template = get().tagTemplate;
        // A faulty template (the error shown beside it) writes nothing.
        if (!parseNameTemplate(template).ok) return;
        await batch("Tags from file name", (paths) => call("apply_filename_to_tags", { paths, template }));
      },

      setRenameTemplate: (text) => set({ renameTemplate: text }),

      renameFromTags: async () => {
        const s = get();
        if (s.busy || s.reading || s.runProgress) return;
        const plan = renamePlan(s.tracks, s.renameTemplate);
        if (!plan.ok) return;
        const items = renameOrders(checkedPaths(s), plan.value);
        if (items.length === 0) {
          set({ result: { line: "Rename from tags: no checked row has a new name", failures: [] } });
          return;
        }
        set({ runProgress: { current: 0, total: items.length }, result: null, errorBanner: null });
        let rows: RenameResult[];
        try {
          rows = await call("execute_rename_batch", { items, strategy: "append_number" });
        } catch (e) {
          set({ errorBanner: errorText(e), runProgress: null });
          return;
        }
        set({ runProgress: null });
        await finishRun(rows ?? [], items);
      },

      closeSummary: (reloadSuccesses) =>
        set((s) => {
          if (reloadSuccesses) return { pendingSummary: null, renamedPaths: [] };
          const gone = new Set(s.renamedPaths);
          return {
            pendingSummary: null,
            renamedPaths: [],
            tracks: s.tracks.filter((t) => !gone.has(t.path)),
            checked: new Set([...s.checked].filter((p) => !gone.has(p))),
            focusedPath: s.focusedPath !== null && gone.has(s.focusedPath) ? null : s.focusedPath,
          };
        }),

      renameProgress: (current, total) => {
        if (get().runProgress) set({ runProgress: { current, total } });
      },

      dispose: () => {
        disposed = true;
      },
    };
  });
}

export function useMusicFixer<T>(store: MusicFixerStore, selector: (s: MusicFixerState) => T): T {
  return useStore(store, selector);
}
