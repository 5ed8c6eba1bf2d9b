// Loading: the three load buttons, merging into an open session, the kind
// guard, and reading one page of the session.

import { errorText, pick_paths, pickedList } from "../shared/bridge";
import { pageSettingsStore } from "../shared/settings";
import { call } from "../shared/commands";
import { parse_custom_extensions, parse_folder_load_categories } from "./folderLoad";
import { build_extension_filter } from "../shared/extensionFilter";
import { newSessionId, readSessionPage, read_all_session_paths, unionPaths, writeSessionPaths } from "../shared/indexSession";
import { mergeIntoList, needsKindSwitch, rowKindOf, rowsOf } from "./listing";
import { CAP_NOTE } from "../shared/listCap";
import { PAGE_SIZE, clampPage } from "../shared/paging";
import { unchangedRows } from "./preview";
import type { LoadingKind, ScreenData } from "./state";
import type { Slice } from "../shared/storeSlices";
import type { Row, RowKind } from "./types";
import type { IndexResult } from "../shared/records";
import type { SessionKind } from "../shared/indexSession";

export interface LoadingActions {
  /** Fetches the extension catalogue (a failure leaves none). */
  fetchCatalog: () => Promise<void>;
  addFiles: () => Promise<void>;
  addFolders: () => Promise<void>;
  addFilesFromFolders: () => Promise<void>;
  /** Reads page `page` of the open session (index mode only). */
  loadPage: (page: number) => Promise<void>;
  /** The kind guard's answer: true continues the waiting load. */
  answerSwitch: (proceed: boolean) => void;
  /** "Clear List" and the working-set store's clear callback. */
  clearList: () => void;
  /** Empties the rules, switches the preview off and resets the builder. */
  clearRules: () => void;
}

/**
 * The state of the rows a load brings in: the grid's rows follow, every row
 * is selected. So no path stays unchecked: after a merge into the open
 * session the run would otherwise leave out rows the grid shows ticked.
 */
export function showRows(rows: Row[]): Partial<ScreenData> {
  return { listRows: rows, previewRows: unchangedRows(rows), deselectedPaths: new Set() };
}

/** Back to list mode: no session, page 0, nothing unchecked. */
export function sessionReset(): Partial<ScreenData> {
  return { sessionId: null, sessionKind: null, totalCount: null, pageIndex: 0, deselectedPaths: new Set() };
}

export function noFocus(): Partial<ScreenData> {
  return { focusedPath: null, fileMetadata: null, imageFailed: false };
}

type Noted = { sessionId: string | null; sessionKind: SessionKind | null; totalCount: number | null };

export const loadingSlice: Slice<ScreenData & LoadingActions, LoadingActions> = (set, get) => {
  // The kind guard's waiting load.
  let answer: ((proceed: boolean) => void) | null = null;

  const clearRules = () =>
    set((s) => ({ appliedRules: [], previewActive: false, ruleResetCounter: s.ruleResetCounter + 1 }));

  /** Resolves true when the load may go on. */
  const kindGuard = (target: RowKind): Promise<boolean> => {
    if (!needsKindSwitch(get().listRows, target)) return Promise.resolve(true);
    set({ switchTarget: target });
    return new Promise((resolve) => {
      answer = resolve;
    });
  };

  const readPage = async (sessionId: string, kind: SessionKind, page: number) => {
    const reply = await readSessionPage(sessionId, kind, page * PAGE_SIZE, PAGE_SIZE);
    return { rows: rowsOf(reply?.items, rowKindOf(kind)), totalCount: reply?.totalCount ?? 0 };
  };

  const noted = (): Noted => {
    const s = get();
    return { sessionId: s.sessionId, sessionKind: s.sessionKind, totalCount: s.totalCount };
  };

  /** Runs one load with the overlay up; a failure becomes the banner. */
  const runLoad = async (kind: LoadingKind, body: () => Promise<void>) => {
    set({ loadingKind: kind });
    try {
      await body();
    } catch (reason) {
      set({ errorBanner: errorText(reason) });
    } finally {
      set({ loadingKind: null });
    }
  };

  /** A scan's new session becomes the open one; its first page is shown. */
  const openSession = async (scanned: IndexResult, kind: SessionKind) => {
    set({
      ...sessionReset(),
      sessionId: scanned.sessionId,
      sessionKind: kind,
      totalCount: scanned.totalFiles,
      pageIndex: 0,
      errorBanner: null,
    });
    const shown = await readPage(scanned.sessionId, kind, 0);
    set(showRows(shown.rows));
  };

  /**
   * A scan's session merged into the open one of the same kind: its paths
   * after the open session's, then the page that `pageAfter` picks.
   */
  const mergeScan = async (
    sessionId: string,
    count: number,
    kind: SessionKind,
    scanned: IndexResult,
    pageAfter: (pageIndex: number, totalCount: number) => number,
  ) => {
    const existing = await read_all_session_paths(sessionId, kind, PAGE_SIZE, count);
    const added = await read_all_session_paths(scanned.sessionId, kind, PAGE_SIZE, scanned.totalFiles);
    const merged = await writeSessionPaths(sessionId, kind, unionPaths(existing, added));
    const page = pageAfter(get().pageIndex, merged.totalFiles);
    set({ totalCount: merged.totalFiles, errorBanner: null });
    const shown = await readPage(sessionId, kind, page);
    set({ ...showRows(shown.rows), pageIndex: page });
  };

  return {
    fetchCatalog: async () => {
      try {
        set({ extensionCatalog: await call("get_supported_extensions") });
      } catch {
        // No catalogue: folder loads take every file.
      }
    },

    addFiles: async () => {
      if (!(await kindGuard("file"))) return;
      await runLoad("files", async () => {
        const picked = pickedList(await pick_paths({ multiple: true, directory: false }));
        if (!picked) return;
        const incoming = rowsOf(await call("list_files_from_paths", { paths: picked }), "file");
        const s = get();
        if (s.sessionId !== null && s.sessionKind === "files" && s.totalCount !== null) {
          const sessionId = s.sessionId;
          const existing = await read_all_session_paths(sessionId, "files", PAGE_SIZE, s.totalCount);
          const paths = unionPaths(existing, incoming.map((r) => r.path));
          const merged = await writeSessionPaths(sessionId, "files", paths);
          const page = clampPage(get().pageIndex, merged.totalFiles);
          const shown = await readPage(sessionId, "files", page);
          set({
            ...showRows(shown.rows),
            totalCount: shown.totalCount,
            pageIndex: page,
            infoNote: null,
            errorBanner: null,
          });
          return;
        }
        const { rows, capped } = mergeIntoList(s.listRows, incoming);
        set({ ...sessionReset(), ...showRows(rows), infoNote: capped ? CAP_NOTE : null, errorBanner: null });
      });
    },

    addFolders: async () => {
      if (!(await kindGuard("folder"))) return;
      const before = noted();
      await runLoad("scan_folders", async () => {
        const picked = pickedList(await pick_paths({ multiple: true, directory: true }));
        if (!picked || picked.length === 0) return;
        const recursive = get().folderScanRecursive;
        const scanned = await call("scan_folders_to_index", {
          input: { sessionId: newSessionId(), folderPaths: picked, recursive },
        });
        if (before.sessionId !== null && before.sessionKind === "folders" && before.totalCount !== null) {
          await mergeScan(before.sessionId, before.totalCount, "folders", scanned, clampPage);
          return;
        }
        await openSession(scanned, "folders");
      });
    },

    addFilesFromFolders: async () => {
      if (!(await kindGuard("file"))) return;
      const settings = pageSettingsStore.getState().settings;
      const before = noted();
      await runLoad("scan_files", async () => {
        const picked = await pick_paths({ multiple: false, directory: true });
        if (picked === null || picked === undefined || Array.isArray(picked)) return;
        const recursive = settings?.folder_load_recursive ?? true;
        const extensionFilter = build_extension_filter(
          parse_folder_load_categories(settings?.folder_load_categories),
          parse_custom_extensions(settings?.folder_load_custom_extensions),
          get().extensionCatalog,
        );
        const scanned = await call("scan_folder_to_index", {
          input: { sessionId: newSessionId(), folderPath: picked, recursive, extensionFilter },
        });
        if (before.sessionId !== null && before.sessionKind === "files" && before.totalCount !== null) {
          // Unlike the other merges, this one always returns to the first page.
          await mergeScan(before.sessionId, before.totalCount, "files", scanned, () => 0);
          return;
        }
        await openSession(scanned, "files");
      });
    },

    loadPage: async (page) => {
      const s = get();
      if (s.sessionId === null || s.sessionKind === null || s.pageLoading) return;
      set({ pageLoading: true });
      try {
        const shown = await readPage(s.sessionId, s.sessionKind, page);
        set({
          listRows: shown.rows,
          previewRows: unchangedRows(shown.rows),
          totalCount: shown.totalCount,
          pageIndex: page,
        });
      } catch (reason) {
        set({ errorBanner: errorText(reason) });
      } finally {
        set({ pageLoading: false });
      }
    },

    answerSwitch: (proceed) => {
      const waiting = answer;
      answer = null;
      set({ switchTarget: null });
      if (proceed) {
        set({ ...showRows([]), ...noFocus(), ...sessionReset(), infoNote: null });
        clearRules();
      }
      waiting?.(proceed);
    },

    clearList: () => {
      clearRules();
      set({ ...showRows([]), ...noFocus(), ...sessionReset(), infoNote: null });
    },

    clearRules,
  };
};
