// The Media Renamer's state for one showing of the screen, and its actions.
// The screen makes the store when it is shown and drops it when it is left;
// the components only read it and call its actions.
//
// Modes: list mode (rows picked with "+ Add Files", at most 1500) and folder
// mode (an index session made by "+ Add Folder", shown 200 rows a page).
// Loading adds: files picked while a folder is loaded join its session, a
// folder scanned while rows are listed takes them into its session.
//
// Every loaded row is held (`entries`; folder mode: the whole session); once
// all their dates are read the names of the whole batch are planned
// (plan.ts), and the names taken on disk are looked up (shared/takenNames.ts)
// whenever the plan changes.

import { createStore, type StoreApi } from "zustand/vanilla";
import { useStore } from "zustand";
import { errorText, pick_paths } from "../shared/bridge";
import { call } from "../shared/commands";
import type { FileMetadata, HistoryTransactionSummary, IndexEntry, RuleMacro, SupportedExtensions } from "../shared/records";
import { build_extension_filter } from "../shared/extensionFilter";
import { read_all_session_paths, newSessionId, unionPaths } from "../shared/indexSession";
import { CAP_NOTE, LIST_MODE_CAP } from "../shared/listCap";
import { fileNameOf } from "../shared/pathText";
import { PAGE_SIZE, clampPage } from "../shared/paging";
import { placedNames, playBatch } from "../shared/takenNames";
import { LOOK_UP_DELAY_MS } from "../shared/usePlacedNames";
import { createFactsReader, type FactsReader } from "./facts";
import { nextFrame } from "../shared/progressEvents";
import { planNames, runOrder, withPlacedNames, type Plan } from "./plan";
import { runRename, type RunProgress } from "./run";
import { DEFAULT_TEMPLATE, parseTemplate, type ParsedTemplate, type PhotoFacts } from "./template";
import { macroActions, type MacroActions } from "./macros";

export interface MediaData {
  /** List mode: every row; folder mode: the rows of the page shown. */
  rows: IndexEntry[];
  /** Every loaded row: the list, or the whole session in its order. */
  entries: IndexEntry[];
  /** The names of the batch; null while some date is unread or the template has an error. */
  plan: Plan | null;
  /** The dates read of `entries`, while some are not. */
  datesRead: { done: number; total: number } | null;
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
  /** The last run's rows renamed under a numbered name. */
  numberedCount: number;
  /** The new paths of the last run's renamed rows, until its summary closes. */
  renamedPaths: string[];
  macros: RuleMacro[];
  saveMacroOpen: boolean;
  deletingMacro: RuleMacro | null;
  deletingAllMacros: boolean;
  /** "Replace template?" while open: the saved name and the answer's receiver. */
  replacingMacro: { name: string; resolve: (replace: boolean) => void } | null;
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
  /** The header check box: every loaded row (folder mode: every page of the session). */
  checkAll: (checked: boolean) => void;
  focusPath: (path: string | null) => Promise<void>;
  setImageFailed: () => void;
  /** A row without facts came into view. */
  wantFacts: (path: string) => void;
  rename: () => Promise<void>;
  closeSummary: (reloadSuccesses: boolean) => Promise<void>;
  /** Plans the names again (after the template, the checks, the rows or the facts changed). */
  replan: () => void;
}

export type MediaState = MediaData & MediaActions;
export type MediaStore = StoreApi<MediaState> & { reader: FactsReader };

export function initialData(): MediaData {
  return {
    rows: [],
    entries: [],
    plan: null,
    datesRead: null,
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
    numberedCount: 0,
    renamedPaths: [],
    macros: [],
    saveMacroOpen: false,
    deletingMacro: null,
    deletingAllMacros: false,
    replacingMacro: null,
  };
}

/** What clear-all empties (the template, macros and settings stay). */
export const CLEARED: Partial<MediaData> = {
  rows: [],
  entries: [],
  plan: null,
  datesRead: null,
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

/** The catalogue's images and videos as a set of lower-case extensions, or null without a catalogue. */
export function mediaExtensions(catalog: SupportedExtensions | null): Set<string> | null {
  if (!catalog) return null;
  return new Set([...catalog.images, ...catalog.videos].map((e) => e.toLowerCase()));
}

/** The note for picked files that are not photos or videos: the count and the first three names. */
export function leftOutNote(names: readonly string[]): string | null {
  if (names.length === 0) return null;
  const shown = names.slice(0, 3).join(", ") + (names.length > 3 ? ", …" : "");
  return names.length === 1
    ? `Left out 1 file that is not a photo or video: ${shown}`
    : `Left out ${names.length} files that are not photos or videos: ${shown}`;
}

/** Rows per call when the whole session is read. */
const ENTRY_CHUNK = 1000;

/** Every entry of a session, in its order. */
export async function sessionEntries(sessionId: string): Promise<IndexEntry[]> {
  const out: IndexEntry[] = [];
  for (let offset = 0; ; offset += ENTRY_CHUNK) {
    const page = await call("list_index_page", { input: { sessionId, offset, limit: ENTRY_CHUNK } });
    const items = page?.items ?? [];
    out.push(...items);
    if (items.length < ENTRY_CHUNK || out.length >= (page?.totalCount ?? 0)) return out;
  }
}

/** The picker's answer as a list: null when cancelled. */
function pickedList(picked: string | string[] | null | undefined): string[] | null {
  if (picked === null || picked === undefined) return null;
  return Array.isArray(picked) ? picked : [picked];
}

export function createMediaRenamerStore(): MediaStore {
  let reader!: FactsReader;
  /** The progress line of the dates read: null once every loaded row's are. */
  const countDates = (): MediaData["datesRead"] => {
    const { entries } = store.getState();
    let done = 0;
    for (const e of entries) if (reader.known.has(e.path)) done += 1;
    return done < entries.length ? { done, total: entries.length } : null;
  };
  const store: StoreApi<MediaState> = createStore<MediaState>()((set, get) => {
    /** Shows page `page` of `entries` (list mode: all of them) and queues their facts, the page first. */
    const show = (entries: IndexEntry[], page: number, extra: Partial<MediaData> = {}) => {
      const folder = (extra.sessionId !== undefined ? extra.sessionId : get().sessionId) !== null;
      const rows = folder ? entries.slice(page * PAGE_SIZE, (page + 1) * PAGE_SIZE) : entries;
      set({ rows, entries, facts: new Map(reader.known), ...extra });
      reader.request(rows.map((r) => r.path));
      reader.request(entries.map((r) => r.path));
      noteDates();
      get().replan();
    };

    /** Opens `sessionId` holding `paths` (written when given) at `page`. */
    const openSession = async (sessionId: string, page: number, paths?: string[]) => {
      if (paths) await call("index_paths_into_files_index", { input: { sessionId, paths } });
      const entries = await sessionEntries(sessionId);
      const at = clampPage(page, entries.length);
      show(entries, at, { sessionId, totalCount: entries.length, pageIndex: at, infoNote: null });
    };

    const noteDates = () => set({ datesRead: countDates() });

    let lookUps = 0;
    let lookUpTimer: ReturnType<typeof setTimeout> | null = null;
    /** The order of the last plan, kept while the rows and their facts stay. */
    let ordered: { entries: IndexEntry[]; known: number; order: IndexEntry[] } | null = null;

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

    /** The picked paths that are photos or videos, and the note for the others. */
    const keepMedia = (entries: IndexEntry[]): { kept: IndexEntry[]; note: string | null } => {
      const wanted = mediaExtensions(get().catalog);
      if (!wanted) return { kept: entries, note: null };
      const kept = entries.filter((e) => wanted.has(e.extension.toLowerCase()));
      const left = entries.filter((e) => !wanted.has(e.extension.toLowerCase())).map((e) => fileNameOf(e.path));
      return { kept, note: leftOutNote(left) };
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
          const wanted = mediaExtensions(get().catalog);
          const filters = wanted ? [{ name: "Photos and videos", extensions: [...wanted] }] : undefined;
          const picked = pickedList(await pick_paths({ multiple: true, directory: false, title: "Add photos and videos", filters }));
          if (!picked || picked.length === 0) return;
          const { kept: incoming, note } = keepMedia(await call("list_files_from_paths", { paths: picked }));
          const s = get();
          if (s.sessionId !== null) {
            const paths = unionPaths(await loadedPaths(), incoming.map((e) => e.path));
            await openSession(s.sessionId, s.pageIndex, paths);
            set({ infoNote: note });
            return;
          }
          const listed = new Set(s.rows.map((r) => r.path));
          const fresh = incoming.filter((e) => !listed.has(e.path));
          const room = Math.max(0, LIST_MODE_CAP - s.rows.length);
          const capped = fresh.length > room;
          const notes = [capped ? CAP_NOTE : null, note].filter((n) => n !== null);
          show([...s.rows, ...fresh.slice(0, room)], 0, { infoNote: notes.length > 0 ? notes.join(" ") : null });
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
        show(s.entries, clampPage(page, s.entries.length), { pageIndex: clampPage(page, s.entries.length) });
      },

      clearAll: () => {
        reader.clear();
        lookUps += 1;
        if (lookUpTimer !== null) clearTimeout(lookUpTimer);
        lookUpTimer = null;
        set({ ...CLEARED, facts: new Map(), unchecked: new Set() });
      },

      setTemplate: (text) => {
        set({ template: text, parsed: parseTemplate(text) });
        get().replan();
      },

      toggleRow: (path) => {
        set((s) => {
          const unchecked = new Set(s.unchecked);
          if (unchecked.has(path)) unchecked.delete(path);
          else unchecked.add(path);
          return { unchecked };
        });
        get().replan();
      },

      checkAll: (checked) => {
        // Every loaded path, across pages: unticking puts each into the
        // unchecked set, ticking takes each out.
        set((s) => {
          const unchecked = new Set(s.unchecked);
          for (const r of s.entries) {
            if (checked) unchecked.delete(r.path);
            else unchecked.add(r.path);
          }
          return { unchecked };
        });
        get().replan();
      },

      replan: () => {
        const s = get();
        lookUps += 1;
        if (lookUpTimer !== null) clearTimeout(lookUpTimer);
        lookUpTimer = null;
        if (s.parsed.error !== null) {
          set({ plan: null });
          return;
        }
        if (!ordered || ordered.entries !== s.entries || ordered.known !== reader.known.size) {
          const order = runOrder(s.entries, reader.known);
          ordered = order ? { entries: s.entries, known: reader.known.size, order } : null;
        }
        if (!ordered) {
          set({ plan: null });
          return;
        }
        const plain = planNames(ordered.order, reader.known, s.parsed, s.unchecked);
        // At once the repeats within the batch; the names taken on disk follow.
        set({ plan: withPlacedNames(plain, playBatch(plain.orders, new Map())) });
        if (plain.orders.length === 0) return;
        const mine = lookUps;
        lookUpTimer = setTimeout(() => {
          lookUpTimer = null;
          if (mine !== lookUps) return;
          placedNames(plain.orders, () => mine === lookUps).then(
            (placed) => {
              if (placed && mine === lookUps) set({ plan: withPlacedNames(plain, placed) });
            },
            () => {
              // Nothing looked up: the names of the batch alone stay shown.
            },
          );
        }, LOOK_UP_DELAY_MS);
      },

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
        set({ summary: null, numberedCount: 0, renamedPaths: [] });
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
            show(s.rows.filter((r) => !gone.has(r.path)), 0);
          }
          if (s.focusedPath !== null && gone.has(s.focusedPath)) set({ focusedPath: null, fileMetadata: null, imageFailed: false });
        } catch (reason) {
          set({ errorBanner: errorText(reason) });
        }
      },
    };
  });
  // New facts reach the list at most once a frame, and only when some row
  // shown has new facts (the whole folder is read; the list shows a page).
  // The dates' progress moves with every chunk; the names are planned once
  // the last date is in.
  let drawPending = false;
  let showFresh = false;
  reader = createFactsReader((fresh) => {
    const s = store.getState();
    if (s.rows.some((r) => fresh.has(r.path))) showFresh = true;
    if (drawPending) return;
    drawPending = true;
    nextFrame(() => {
      drawPending = false;
      const now = store.getState();
      const datesRead = countDates();
      store.setState({ datesRead, ...(showFresh ? { facts: new Map(reader.known) } : {}) });
      showFresh = false;
      if (datesRead === null && now.plan === null) now.replan();
    });
  });
  return Object.assign(store, { reader });
}

export function useMedia<T>(store: MediaStore, selector: (s: MediaState) => T): T {
  return useStore(store, selector);
}

export const isFolderMode = (s: Pick<MediaData, "sessionId">) => s.sessionId !== null;
