// The System Renamer's state: what was loaded, what is shown, and the small
// pending values of its dialogs. One store per showing of the screen
// (createSystemRenamerStore); every field starts empty when the tab opens.

import type { ColumnWidths } from "./grid";
import type { RunPlan } from "./plan";
import type { AppliedRule } from "./rules";
import type { FileMetadata, RuleMacro, SupportedExtensions } from "../shared/records";
import type * as renameRun from "../shared/renameRun";
import type { PreviewRow, Row, RowKind } from "./types";
import type { SessionKind } from "../shared/indexSession";

export type LoadingKind = "files" | "scan_folders" | "scan_files";

/** The folder-scan defaults dialog while it is open. */
export interface DefaultsDraft {
  recursive: boolean;
  categories: Set<string>;
  customExtensions: Set<string>;
  /** The text field as typed. */
  customText: string;
}

/** A finished run waiting in the summary dialog, and what the screen loads again once it closes. */
export interface PendingSummary extends renameRun.PendingSummary {
  /** The run took its items from an index session. */
  indexedMode: boolean;
  /** The session's kind at the start of the run; none in list mode. */
  indexKindAtRun: SessionKind | null;
  /**
   * The paths a list-mode run unchecked when it emptied the selection (the
   * rows it did not rename that the user had left checked): reloading the
   * renamed items checks them again.
   */
  uncheckedByRun: string[];
}

export interface ScreenData {
  listRows: Row[];
  appliedRules: AppliedRule[];
  previewRows: PreviewRow[];
  /** The run's rows and the names they will end under, for the inputs on show (none while it is made). */
  plan: RunPlan | null;
  runProgress: renameRun.RunProgress | null;
  errorBanner: string | null;
  infoNote: string | null;
  /** The collision choice of the next preview and run. */
  collisionStrategy: "append_number" | "skip";
  previewActive: boolean;
  /** The live preview's error for the inputs on show (the grid then shows the current names). */
  previewFailure: string | null;
  /** The paths unchecked; they outlive page changes, and the checked rows are the others (selection.ts). */
  deselectedPaths: Set<string>;
  sessionId: string | null;
  sessionKind: SessionKind | null;
  pageIndex: number;
  totalCount: number | null;
  pageLoading: boolean;
  loadingKind: LoadingKind | null;
  extensionCatalog: SupportedExtensions | null;
  folderScanRecursive: boolean;
  ruleResetCounter: number;
  focusedPath: string | null;
  fileMetadata: FileMetadata | null;
  imageFailed: boolean;
  columnWidths: ColumnWidths | null;
  pendingSummary: PendingSummary | null;
  /** The saved macros of kind "rule", in the back end's order. */
  savedMacros: RuleMacro[];
  /** The kind guard's question: the kind of the waiting load. */
  switchTarget: RowKind | null;
  /** The trim-length question: the held rule and its figures. */
  pendingTrim: { rule: AppliedRule; n: number; m: number } | null;
  defaultsDraft: DefaultsDraft | null;
  /** "Saved" is shown in the toolbar. */
  savedShown: boolean;
}

export function initialData(): ScreenData {
  return {
    listRows: [],
    appliedRules: [],
    previewRows: [],
    plan: null,
    runProgress: null,
    errorBanner: null,
    infoNote: null,
    collisionStrategy: "append_number",
    previewActive: false,
    previewFailure: null,
    deselectedPaths: new Set(),
    sessionId: null,
    sessionKind: null,
    pageIndex: 0,
    totalCount: null,
    pageLoading: false,
    loadingKind: null,
    extensionCatalog: null,
    folderScanRecursive: true,
    ruleResetCounter: 0,
    focusedPath: null,
    fileMetadata: null,
    imageFailed: false,
    columnWidths: null,
    pendingSummary: null,
    savedMacros: [],
    switchTarget: null,
    pendingTrim: null,
    defaultsDraft: null,
    savedShown: false,
  };
}

/** The screen's collision choice for the stored conflict_resolution_default. */
export function collisionStrategyOf(stored: string | null | undefined): ScreenData["collisionStrategy"] {
  return stored === "skip" ? "skip" : "append_number";
}
