// The Media Renamer's state for one showing of the screen, and its actions.
// The screen makes the store when it is shown and drops it when it is left;
// the components only read it and call its actions.
//
// Modes: list mode (rows picked with "+ Add Files", at most 1500) and folder
// mode (an index session made by "+ Add Folder", shown 200 rows a page).
// Loading adds: files picked while a folder is loaded join its session, a
// folder scanned while rows are listed takes them into its session.

import { createStore, type StoreApi } from "zustand/vanilla";
import { useStore } from "zustand";
import { errorText, pick_paths } from "../shared/bridge";
import { call } from "../shared/commands";
import type { FileMetadata, HistoryTransactionSummary, IndexEntry, RuleMacro, SupportedExtensions } from "../shared/records";
import { build_extension_filter } from "../shared/extensionFilter";
import { read_all_session_paths, newSessionId, unionPaths } from "../shared/indexSession";
import { CAP_NOTE, LIST_MODE_CAP } from "../shared/listCap";
import { PAGE_SIZE, clampPage } from "../shared/paging";
import { createFactsReader, type FactsReader } from "./facts";
import { nextFrame } from "../shared/progressEvents";
import { runRename, type RunProgress } from "./run";
import { DEFAULT_TEMPLATE, parseTemplate, type ParsedTemplate, type PhotoFacts } from "./template";
import { macroActions, type MacroActions } from "./macros";

export interface MediaData {
  /** List mode: every row; folder mode: the rows of the page shown. */
  rows: IndexEntry[];
  /** The facts read so far (a new map object whenever more arrive). */
  facts: ReadonlyMap<string, PhotoFacts>;
  template: string;
  parsed: ParsedTemplate;
  /** Paths the user unchecked; they outlive page changes. */
  unchecked: Set<string>;
  sessionId: string | null;
  totalCount: number | null;
  pageIndex: number;
  pageLoading: boolean;
  loading: "files" | "folder" | null;
  infoNote: string | null;
  errorBanner: string | null;
  catalog: SupportedExtensions | null;
  folderScanRecursive: boolean;
  focusedPath: string | null;
  fileMetadata: FileMetadata | null;
  imageFailed: boolean;
  run: RunProgress | null;
  summary: HistoryTransactionSummary | null;
  /** The new paths of the last run's renamed rows, until its summary closes. */
  renamedPaths: string[];
  macros: RuleMacro[];
  saveMacroOpen: boolean;
  deletingMacro: RuleMacro | null;
  deletingAllMacros: boolean;
}

export interface MediaActions extends MacroActions {
  fetchCatalog: () => Promise<void>;
  addFiles: () => Promise<void>;
  addFolder: () => Promise<void>;
  loadPage: (page: number) => Promise<void>;
  /** The clear-all function: the rows, their facts, the checks, the focus and the session. */
  clearAll: () => void;
  setTemplate: (text: string) => void;
  toggleRow: (path: string) => void;
  /** The header check box: every row of the list (folder mode: of the page shown). */
  checkShown: (checked: boolean) => void;
  focusPath: (path: string | null) => Promise<void>;
  setImageFailed: () => void;
  /** A row without facts came into view. */
  wantFacts: (path: string) => void;
  rename: () => Promise<void>;
  closeSummary: (reloadSuccesses: boolean) => Promise<void>;
}

export type MediaState = MediaData & MediaActions;
export type MediaStore = StoreApi<MediaState> & { reader: FactsReader };

export function initialData(): MediaData {
  return {
    rows: [],
    facts: new Map(),
    template: DEFAULT_TEMPLATE,
    parsed: parseTemplate(DEFAULT_TEMPLATE),
    unchecked: new Set(),
    sessionId: null,
    totalCount: null,
    pageIndex: 0,
    pageLoading: false,
    loading: null,
    infoNote: null,
    errorBanner: null,
    catalog: null,
    folderScanRecursive: true,
    focusedPath: null,
    fileMetadata: null,
    imageFailed: false,
    run: null,
    summary: null,
    renamedPaths: [],
    macros: [],
    saveMacroOpen: false,
    deletingMacro: null,
    deletingAllMacros: false,
  };
}

/** What clear-all empties (the template, macros and settings stay). */
export const CLEARED: Partial<MediaData> = {
  rows: [],
  facts: new Map(),
  unchecked: new Set(),
  sessionId: null,
  totalCount: null,
  pageIndex: 0,
  infoNote: null,
  focusedPath: null,
  fileMetadata: null,
  imageFailed: false,
};

/** The catalogue's images and videos as a scan filter (every file without a catalogue). */
export function mediaFilter(catalog: SupportedExtensions | null): string | null {
  return build_extension_filter(new Set(["images", "videos"]), new Set(), catalog);
}

/** The picker's answer as a list: null when cancelled. */
function pickedList(picked: string | string[] | null | undefined): string[] | null {
  if (picked === null || picked === undefined) return null;
  return Array.isArray(picked) ? picked : [picked];
}

export function createMediaRenamerStore(): MediaStore {
  let reader!: FactsReader;
  const store: StoreApi<MediaState> = createStore<MediaState>()((set, get) => {
    const readPage = async (sessionId: string, page: number) => {
      const reply = await call("list_index_page", { input: { sessionId, offset: page * PAGE_SIZE, limit: PAGE_SIZE } });
      return { rows: reply?.items ?? [], totalCount: reply?.totalCount ?? 0 };
    };

    const show = (rows: IndexEntry[], extra: Partial<MediaData> = {}) => {
      set({ rows, facts: new Map(reader.known), ...extra });
      reader.request(rows.map((r) => r.path));
    };

    /** Opens `sessionId` holding `paths` (written when given) at `page`. */
    const openSession = async (sessionId: string, page: number, paths?: string[]) => {
      if (paths) await call("index_paths_into_files_index", { input: { sessionId, paths } });
      const first = await readPage(sessionId, 0);
      const at = clampPage(page, first.totalCount);
      const shown = at === 0 ? first : await readPage(sessionId, at);
      show(shown.rows, { sessionId, totalCount: shown.totalCount, pageIndex: at, infoNote: null });
    };

    const guarded = async (kind: "files" | "folder", body: () => Promise<void>) => {
      if (get().loading || get().run) return;
      set({ loading: kind });
      try {
        await body();
        set({ errorBanner: null });
      } catch (reason) {
        set({ errorBanner: errorText(reason) });
      } finally {
        set({ loading: null });
      }
    };

    /** Every path loaded: the session's, else the list's. */
    const loadedPaths = async (): Promise<string[]> => {
      const s = get();
      if (s.sessionId !== null && s.totalCount !== null)
        return read_all_session_paths(s.sessionId, "files", PAGE_SIZE, s.totalCount);
      return s.rows.map((r) => r.path);
    };

    return {
      ...initialData(),
      ...macroActions(set, get),

      fetchCatalog: async () => {
        try {
          set({ catalog: await call("get_supported_extensions") });
        } catch {
          // No catalogue: a folder scan takes every file.
        }
      },

      addFiles: () =>
        guarded("files", async () => {
          const picked = pickedList(await pick_paths({ multiple: true, directory: false, title: "Add photos and videos" }));
          if (!picked || picked.length === 0) return;
          const incoming = await call("list_files_from_paths", { paths: picked });
          const s = get();
          if (s.sessionId !== null) {
            const paths = unionPaths(await loadedPaths(), incoming.map((e) => e.path));
            await openSession(s.sessionId, s.pageIndex, paths);
            return;
          }
          const listed = new Set(s.rows.map((r) => r.path));
          const fresh = incoming.filter((e) => !listed.has(e.path));
          const room = Math.max(0, LIST_MODE_CAP - s.rows.length);
          const capped = fresh.length > room;
          show([...s.rows, ...fresh.slice(0, room)], { infoNote: capped ? CAP_NOTE : null });
        }),

      addFolder: () =>
        guarded("folder", async () => {
          const picked = await pick_paths({ multiple: false, directory: true, title: "Add a folder of photos and videos" });
          if (picked === null || picked === undefined || Array.isArray(picked)) return;
          const before = await loadedPaths();
          const scanned = await call("scan_folder_to_index", {
            input: {
              sessionId: newSessionId(),
              folderPath: picked,
              recursive: get().folderScanRecursive,
              extensionFilter: mediaFilter(get().catalog),
            },
          });
          if (before.length === 0) {
            await openSession(scanned.sessionId, 0);
            return;
          }
          const found = await read_all_session_paths(scanned.sessionId, "files", PAGE_SIZE, scanned.totalFiles);
          await openSession(scanned.sessionId, 0, unionPaths(before, found));
        }),

      loadPage: async (page) => {
        const s = get();
        if (s.sessionId === null || s.pageLoading) return;
        set({ pageLoading: true });
        try {
          const shown = await readPage(s.sessionId, page);
          show(shown.rows, { totalCount: shown.totalCount, pageIndex: page });
        } catch (reason) {
          set({ errorBanner: errorText(reason) });
        } finally {
          set({ pageLoading: false });
        }
      },

      clearAll: () => {
        reader.clear();
        set({ ...CLEARED, facts: new Map(), unchecked: new Set() });
      },

      setTemplate: (text) => set({ template: text, parsed: parseTemplate(text) }),

      toggleRow: (path) =>
        set((s) => {
          const unchecked = new Set(s.unchecked);
          if (unchecked.has(path)) unchecked.delete(path);
          else unchecked.add(path);
          return { unchecked };
        }),

      checkShown: (checked) =>
        set((s) => {
          const unchecked = new Set(s.unchecked);
          for (const r of s.rows) {
            if (checked) unchecked.delete(r.path);
            else unchecked.add(r.path);
          }
          return { unchecked };
        }),

      focusPath: async (path) => {
        if (get().focusedPath === path) return;
        set({ focusedPath: path, fileMetadata: null, imageFailed: false });
        if (path === null) return;
        reader.prefer(path);
        try {
          const metadata = await call("get_file_metadata", { path });
          if (get().focusedPath === path) set({ fileMetadata: metadata });
        } catch {
          // Every detail shows "—".
        }
      },

      setImageFailed: () => set({ imageFailed: true }),

      wantFacts: (path) => reader.prefer(path),

      rename: (): Promise<void> => runRename(Object.assign(store, { reader }), reader),

      closeSummary: async (reloadSuccesses) => {
        const renamed = get().renamedPaths;
        set({ summary: null, renamedPaths: [] });
        if (reloadSuccesses || renamed.length === 0) return;
        // Unticked: the renamed rows leave the list; the others stay.
        const gone = new Set(renamed);
        const s = get();
        try {
          if (s.sessionId !== null) {
            const kept = (await loadedPaths()).filter((p) => !gone.has(p));
            if (kept.length === 0) set({ ...CLEARED, facts: get().facts });
            else await openSession(s.sessionId, s.pageIndex, kept);
          } else {
            set({ rows: s.rows.filter((r) => !gone.has(r.path)) });
          }
          if (s.focusedPath !== null && gone.has(s.focusedPath)) set({ focusedPath: null, fileMetadata: null, imageFailed: false });
        } catch (reason) {
          set({ errorBanner: errorText(reason) });
        }
      },
    };
  });
  // New facts reach the list at most once a frame, and only when some row
  // shown has new facts (a run reads every page; the list shows one).
  let drawPending = false;
  reader = createFactsReader((fresh) => {
    if (drawPending || !store.getState().rows.some((r) => fresh.has(r.path))) return;
    drawPending = true;
    nextFrame(() => {
      drawPending = false;
      store.setState({ facts: new Map(reader.known) });
    });
  });
  return Object.assign(store, { reader });
}

export function useMedia<T>(store: MediaStore, selector: (s: MediaState) => T): T {
  return useStore(store, selector);
}

export const isFolderMode = (s: Pick<MediaData, "sessionId">) => s.sessionId !== null;
