// The Media Renamer's state: what was loaded, the template and the names it
// plans, what is shown, and the small pending values of its dialogs. One
// store per showing of the screen (screenStore.ts); every field starts empty
// when the tab opens.
//
// Modes: list mode (rows picked with "+ Add Files", at most 1500) and folder
// mode (an index session made by "+ Add Folder", shown 200 rows a page).
// Every loaded row is held (`entries`; folder mode: the whole session).

import type { FileMetadata, IndexEntry, RuleMacro, SupportedExtensions } from "../shared/records";
import type { PendingSummary, RunProgress } from "../shared/renameRun";
import type { Plan } from "./plan";
import { DEFAULT_TEMPLATE, parseTemplate, type ParsedTemplate, type PhotoFacts } from "./template";

export type LoadingKind = "files" | "folder";

/** "starting": nothing to count yet; "reading": the dates of rows not read yet; "renaming": the batch. */
export type RunPhase = "starting" | "reading" | "renaming";

export interface ScreenData {
  /** List mode: every row; folder mode: the rows of the page shown. */
  listRows: IndexEntry[];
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
  deselectedPaths: Set<string>;
  sessionId: string | null;
  totalCount: number | null;
  pageIndex: number;
  pageLoading: boolean;
  loadingKind: LoadingKind | null;
  infoNote: string | null;
  errorBanner: string | null;
  extensionCatalog: SupportedExtensions | null;
  folderScanRecursive: boolean;
  focusedPath: string | null;
  fileMetadata: FileMetadata | null;
  imageFailed: boolean;
  /** What the run is at, and its figures there; both null when no run is going. */
  runPhase: RunPhase | null;
  runProgress: RunProgress | null;
  pendingSummary: PendingSummary | null;
  /** The new paths of the last run's renamed rows, until its summary closes. */
  renamedPaths: string[];
  /** The saved macros of kind "media_template", in the back end's order. */
  savedMacros: RuleMacro[];
  saveMacroOpen: boolean;
  deletingMacro: RuleMacro | null;
  deletingAllMacros: boolean;
  /** "Replace template?" while open: the saved name and the answer's receiver. */
  replacingMacro: { name: string; resolve: (replace: boolean) => void } | null;
}

export function initialData(): ScreenData {
  return {
    listRows: [],
    entries: [],
    plan: null,
    datesRead: null,
    facts: new Map(),
    deselectedPaths: new Set(),
    sessionId: null,
    totalCount: null,
    pageIndex: 0,
    infoNote: null,
    focusedPath: null,
    fileMetadata: null,
    imageFailed: false,
    template: DEFAULT_TEMPLATE,
    parsed: parseTemplate(DEFAULT_TEMPLATE),
    pageLoading: false,
    loadingKind: null,
    errorBanner: null,
    extensionCatalog: null,
    folderScanRecursive: true,
    runPhase: null,
    runProgress: null,
    pendingSummary: null,
    renamedPaths: [],
    savedMacros: [],
    saveMacroOpen: false,
    deletingMacro: null,
    deletingAllMacros: false,
    replacingMacro: null,
  };
}

/** The fields "Clear List" empties (the template, macros and settings stay). */
const CLEARED_FIELDS = [
  "listRows",
  "entries",
  "plan",
  "datesRead",
  "facts",
  "deselectedPaths",
  "sessionId",
  "totalCount",
  "pageIndex",
  "infoNote",
  "focusedPath",
  "fileMetadata",
  "imageFailed",
] as const;

/** What "Clear List" empties, as fresh values. */
export function cleared(): Partial<ScreenData> {
  const fresh = initialData();
  return Object.fromEntries(CLEARED_FIELDS.map((k) => [k, fresh[k]])) as Partial<ScreenData>;
}

export function noFocus(): Partial<ScreenData> {
  return { focusedPath: null, fileMetadata: null, imageFailed: false };
}

export const isFolderMode = (s: Pick<ScreenData, "sessionId">) => s.sessionId !== null;

/** The progress line of the dates read: null once every loaded row's are. */
export function datesReadOf(entries: readonly IndexEntry[], known: ReadonlyMap<string, unknown>): ScreenData["datesRead"] {
  let done = 0;
  for (const e of entries) if (known.has(e.path)) done += 1;
  return done < entries.length ? { done, total: entries.length } : null;
}
