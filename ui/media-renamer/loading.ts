// Loading: "+ Add Files" and "+ Add Folder", the pages of a folder, and
// "Clear List". Files picked while a folder is loaded join its session; a
// folder scanned while rows are listed takes them into its session. Every
// loaded row's facts are queued, the rows on show first.

import { errorText, pick_paths, pickedList } from "../shared/bridge";
import { call } from "../shared/commands";
import { build_extension_filter } from "../shared/extensionFilter";
import { newSessionId, readSessionEntries, read_all_session_paths, unionPaths, writeSessionPaths } from "../shared/indexSession";
import { CAP_NOTE, LIST_MODE_CAP } from "../shared/listCap";
import { PAGE_SIZE, clampPage } from "../shared/paging";
import { fileNameOf } from "../shared/pathText";
import type { IndexEntry, SupportedExtensions } from "../shared/records";
import type { FactsReader } from "./facts";
import type { NamingActions } from "./naming";
import { cleared, datesReadOf, type LoadingKind, type ScreenData } from "./state";
import type { Slice } from "../shared/storeSlices";

export interface LoadingActions {
  /** Fetches the extension catalogue (a failure leaves none). */
  fetchCatalog: () => Promise<void>;
  addFiles: () => Promise<void>;
  addFolder: () => Promise<void>;
  loadPage: (page: number) => Promise<void>;
  /** "Clear List" and the working set's clear callback: the rows, their facts, the checks, the focus and the session. */
  clearList: () => void;
  /** Shows page `page` of `entries` (list mode: all of them) and queues their facts, the page first. */
  showEntries: (entries: IndexEntry[], page: number, extra?: Partial<ScreenData>) => void;
  /** Opens `sessionId` holding `paths` (written when given) at `page`. */
  openSession: (sessionId: string, page: number, paths?: string[]) => Promise<void>;
  /** Every path loaded: the session's, else the list's. */
  loadedPaths: () => Promise<string[]>;
}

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
export function sessionEntries(sessionId: string): Promise<IndexEntry[]> {
  return readSessionEntries(sessionId, "files", ENTRY_CHUNK);
}

type LoadingScreen = ScreenData & LoadingActions & Pick<NamingActions, "replan" | "stopLookUps">;

export const loadingSlice =
  (reader: FactsReader): Slice<LoadingScreen, LoadingActions> =>
  (set, get) => {
    const guarded = async (kind: LoadingKind, body: () => Promise<void>) => {
      if (get().loadingKind || get().runProgress) return;
      set({ loadingKind: kind });
      try {
        await body();
        set({ errorBanner: null });
      } catch (reason) {
        set({ errorBanner: errorText(reason) });
      } finally {
        set({ loadingKind: null });
      }
    };

    /** The picked paths that are photos or videos, and the note for the others. */
    const keepMedia = (entries: IndexEntry[]): { kept: IndexEntry[]; note: string | null } => {
      const wanted = mediaExtensions(get().extensionCatalog);
      if (!wanted) return { kept: entries, note: null };
      const kept = entries.filter((e) => wanted.has(e.extension.toLowerCase()));
      const left = entries.filter((e) => !wanted.has(e.extension.toLowerCase())).map((e) => fileNameOf(e.path));
      return { kept, note: leftOutNote(left) };
    };

    return {
      fetchCatalog: async () => {
        try {
          set({ extensionCatalog: await call("get_supported_extensions") });
        } catch {
          // No catalogue: a folder scan takes every file.
        }
      },

      showEntries: (entries, page, extra = {}) => {
        const folder = (extra.sessionId !== undefined ? extra.sessionId : get().sessionId) !== null;
        const rows = folder ? entries.slice(page * PAGE_SIZE, (page + 1) * PAGE_SIZE) : entries;
        set({ listRows: rows, entries, facts: new Map(reader.known), ...extra });
        reader.request(rows.map((r) => r.path));
        reader.request(entries.map((r) => r.path));
        set({ datesRead: datesReadOf(get().entries, reader.known) });
        get().replan();
      },

      openSession: async (sessionId, page, paths) => {
        if (paths) await writeSessionPaths(sessionId, "files", paths);
        const entries = await sessionEntries(sessionId);
        const at = clampPage(page, entries.length);
        get().showEntries(entries, at, { sessionId, totalCount: entries.length, pageIndex: at, infoNote: null });
      },

      loadedPaths: async () => {
        const s = get();
        if (s.sessionId !== null && s.totalCount !== null)
          return read_all_session_paths(s.sessionId, "files", PAGE_SIZE, s.totalCount);
        return s.listRows.map((r) => r.path);
      },

      addFiles: () =>
        guarded("files", async () => {
          const wanted = mediaExtensions(get().extensionCatalog);
          const filters = wanted ? [{ name: "Photos and videos", extensions: [...wanted] }] : undefined;
          const picked = pickedList(await pick_paths({ multiple: true, directory: false, title: "Add photos and videos", filters }));
          if (!picked) return;
          const { kept: incoming, note } = keepMedia(await call("list_files_from_paths", { paths: picked }));
          const s = get();
          if (s.sessionId !== null) {
            const paths = unionPaths(await get().loadedPaths(), incoming.map((e) => e.path));
            await get().openSession(s.sessionId, s.pageIndex, paths);
            set({ infoNote: note });
            return;
          }
          const listed = new Set(s.listRows.map((r) => r.path));
          const fresh = incoming.filter((e) => !listed.has(e.path));
          const room = Math.max(0, LIST_MODE_CAP - s.listRows.length);
          const capped = fresh.length > room;
          const notes = [capped ? CAP_NOTE : null, note].filter((n) => n !== null);
          get().showEntries([...s.listRows, ...fresh.slice(0, room)], 0, { infoNote: notes.length > 0 ? notes.join(" ") : null });
        }),

      addFolder: () =>
        guarded("folder", async () => {
          const picked = await pick_paths({ multiple: false, directory: true, title: "Add a folder of photos and videos" });
          if (picked === null || picked === undefined || Array.isArray(picked)) return;
          const before = await get().loadedPaths();
          const scanned = await call("scan_folder_to_index", {
            input: {
              sessionId: newSessionId(),
              folderPath: picked,
              recursive: get().folderScanRecursive,
              extensionFilter: mediaFilter(get().extensionCatalog),
            },
          });
          if (before.length === 0) {
            await get().openSession(scanned.sessionId, 0);
            return;
          }
          const found = await read_all_session_paths(scanned.sessionId, "files", PAGE_SIZE, scanned.totalFiles);
          await get().openSession(scanned.sessionId, 0, unionPaths(before, found));
        }),

      loadPage: async (page) => {
        const s = get();
        if (s.sessionId === null || s.pageLoading) return;
        const at = clampPage(page, s.entries.length);
        get().showEntries(s.entries, at, { pageIndex: at });
      },

      clearList: () => {
        reader.clear();
        get().stopLookUps();
        set(cleared());
      },
    };
  };
