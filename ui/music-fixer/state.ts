// The Music Fixer's state: the track list and its checks, the focused row's
// form and cover, the batch actions' and the rename run's progress, and the
// summary waiting to be read. One store per showing of the screen
// (screenStore.ts): the track list lives only there, so a later showing
// starts empty.

import type { AudioArt } from "../shared/records";
import type { PendingSummary, RunProgress } from "../shared/renameRun";
import type { ActionResult } from "./results";
import { DEFAULT_TAG_TEMPLATE } from "./nameTemplate";
import { DEFAULT_RENAME_TEMPLATE } from "./renameTemplate";
import { draftOf, type TagDraft } from "./tagForm";
import type { Track } from "./tracks";

export interface ScreenData {
  tracks: Track[];
  /** Paths of the unchecked rows; added rows start checked. */
  deselectedPaths: Set<string>;
  focusedPath: string | null;
  /** The progress line while tags are read. */
  reading: { done: number; total: number } | null;
  /** The load button or batch action at work ("files", "Set cover", …). */
  busy: string | null;
  /** The last batch action's outcome. */
  result: ActionResult | null;
  /** A failed load or run: the command's text. */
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
  runProgress: RunProgress | null;
  /** A finished run waiting in the summary dialog. */
  pendingSummary: PendingSummary | null;
}

export function initialData(): ScreenData {
  return {
    tracks: [],
    deselectedPaths: new Set(),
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
  };
}

/** The checked rows' paths in list order. */
export function checkedPaths(s: Pick<ScreenData, "tracks" | "deselectedPaths">): string[] {
  return s.tracks.filter((t) => !s.deselectedPaths.has(t.path)).map((t) => t.path);
}

/** How many rows are checked. */
export function checkedCount(s: Pick<ScreenData, "tracks" | "deselectedPaths">): number {
  let n = 0;
  for (const t of s.tracks) if (!s.deselectedPaths.has(t.path)) n += 1;
  return n;
}

/** The focused row's tags (null while unread or unfocused). */
export function focusedTags(s: Pick<ScreenData, "tracks" | "focusedPath">) {
  return s.tracks.find((t) => t.path === s.focusedPath)?.tags ?? null;
}
