// The records that travel between the page and the back end, as the back end
// reads and writes them. Argument keys are camelCase; record fields keep the
// back end's own names (snake_case, except the index, history and update
// records, which are camelCase). The command catalogue (commands.ts) names
// which command takes and gives which; records.test.ts checks these types
// against the back end's own declarations.

import type { JsonValue } from "./bridge";

/**
 * A collision strategy of the batches: "append_number" numbers a taken
 * target, "skip" leaves it; any other text replaces an existing file.
 */
export type CollisionStrategy = "append_number" | "skip" | (string & {});

/** The body of every progress event: [current, total, text]. */
export type ProgressPayload = [current: number, total: number, text: string];

// ---------------------------------------------------------------------------
// Settings and the update check

/** The settings record as the back end sends it (`get_app_settings`). */
export interface AppSettings {
  theme: string;
  default_tab: string;
  auto_check_updates: boolean;
  conflict_resolution_default: string;
  listing_font_size: string;
  folder_load_recursive?: boolean;
  folder_load_categories?: string;
  folder_load_custom_extensions?: string;
  /** Fields the page does not know travel back unchanged. */
  [extra: string]: unknown;
}

export interface UpdateCheckResult {
  /** "up_to_date", "update_available" or "error". */
  status: string;
  currentVersion: string | null;
  latestVersion?: string | null;
  downloadUrl?: string | null;
  releaseNotes?: string | null;
  message: string | null;
}

// ---------------------------------------------------------------------------
// File listing and the files index

/** One listed or indexed path. `name`: the stem of a file, the whole name of a folder. */
export interface IndexEntry {
  path: string;
  name: string;
  /** Without the dot; empty when none. */
  extension: string;
  /** The parent; empty when none. */
  dir: string;
}

export interface ListFilesFromFolderInput {
  folderPath: string;
  recursive: boolean;
  extensionFilter?: string | null;
}

export interface SupportedExtensions {
  images: string[];
  videos: string[];
  audio: string[];
  documents: string[];
  allExtensions: string[];
}

export interface ScanFolderInput {
  sessionId: string;
  folderPath: string;
  recursive: boolean;
  extensionFilter?: string | null;
}

export interface ScanFoldersToIndexInput {
  sessionId: string;
  folderPaths: string[];
  recursive: boolean;
}

export interface IndexPathsInput {
  sessionId: string;
  paths: string[];
}

export interface IndexResult {
  sessionId: string;
  totalFiles: number;
}

export interface ListPageInput {
  sessionId: string;
  offset: number;
  limit: number;
}

export interface IndexPage {
  totalCount: number;
  items: IndexEntry[];
}

// ---------------------------------------------------------------------------
// History

/** One outcome row of a rename, move or copy batch, as the history log keeps it. */
export interface HistoryItem {
  original_path: string;
  target_path: string;
  /** "success", "skipped", or any other text: a failure ("failed: …"). */
  status: string;
}

export interface HistoryTransactionSummary {
  totalCount: number;
  successCount: number;
  skippedCount: number;
  failedCount: number;
  /** The first 20 failed rows. */
  failedItems: HistoryItem[];
  /** The first 20 skipped rows. */
  skippedItems: HistoryItem[];
  /** The first 8 successful rows. */
  successSamples: HistoryItem[];
}

/** The append request: a summary, or the rows to summarise (at least one of the two). */
export interface HistoryLogInput {
  operationType: string;
  summary?: HistoryTransactionSummary | null;
  items?: HistoryItem[] | null;
}

export interface HistoryLog {
  batchId: string;
  timestamp: string;
  operationType: string;
  summary: HistoryTransactionSummary;
  /** Only for a batch stored in the older form: every row of the batch. */
  legacyItems?: HistoryItem[];
}

// ---------------------------------------------------------------------------
// Renaming

/** One step of a rule chain; the back end keeps it as the JSON it received. */
export interface RenameRule {
  id: string;
  parameters: { [key: string]: JsonValue };
}

export interface PreviewInput {
  paths: string[];
  ruleChain: RenameRule[];
  /** Added to each item's position for numbering; absent means 0. */
  indexOffset?: number | null;
  /** Exactly "append_number" turns the collision pass on. */
  collisionStrategy?: string | null;
}

export interface PreviewItem {
  original_path: string;
  /** The stem, then "." and the extension when there is one. */
  preview_name: string;
  preview_extension: string;
  warning: string | null;
}

/** A whole index session previewed as a run would take it (`preview_index_session`). */
export interface SessionPreviewInput {
  sessionId: string;
  sessionKind: string;
  /** The unticked paths: left out of the run and of its numbering. */
  excludedPaths: string[];
  ruleChain: RenameRule[];
  collisionStrategy?: string | null;
}

export interface SessionPreview {
  /** Every path of the session, in session order. */
  paths: string[];
  /** At each position, the preview's name; null for an excluded path. */
  names: (string | null)[];
  warnings: (string | null)[];
  /** Positions whose new name an entry on disk holds already. */
  taken: number[];
}

export interface ExecuteItem {
  original_path: string;
  new_name: string;
}

export interface RuleMacro {
  macro_id: string;
  name: string;
  description: string;
  /** Kept exactly as saved. */
  rule_chain: JsonValue;
  /** "rule" (System Renamer chains) or "media_template" (Media Renamer templates). */
  macro_kind: string;
}

// ---------------------------------------------------------------------------
// Media tools

/** One record for reading and writing tags; null where a field is absent. */
export interface AudioTags {
  title: string | null;
  artist: string | null;
  album: string | null;
  album_artist: string | null;
  genre: string | null;
  year: number | null;
  track: number | null;
  track_total: number | null;
  disc: number | null;
  comment: string | null;
  composer: string | null;
}

export interface AudioTagsResult {
  path: string;
  tags: AudioTags | null;
  error: string | null;
}

export interface AudioFileResult {
  path: string;
  success: boolean;
  error: string | null;
}

export interface AudioArt {
  mime_type: string;
  /** The picture in standard Base64. */
  data: string;
}

export interface ExifData {
  date_taken: string | null;
  camera_make: string | null;
  camera_model: string | null;
  width: number | null;
  height: number | null;
  gps_lat: number | null;
  gps_lon: number | null;
}

export interface FileMetadata {
  path: string;
  /** The whole file name, extension included. */
  name: string;
  directory: string;
  size_bytes: number;
  size_formatted: string;
  /** Without the dot. */
  extension: string;
  /** Seconds since 1970-01-01 UTC, or null when the system gives none. */
  created_secs: number | null;
  modified_secs: number | null;
}

// ---------------------------------------------------------------------------
// File operations

export interface OrganizeInput {
  sourcePaths: string[];
  destinationDir: string;
  mode: "move" | "copy";
  organizeBy: "extension" | "date";
  recursive: boolean;
  fileFilter?: string | null;
  strategy: CollisionStrategy;
}

export interface OrganizePreviewItem {
  source_path: string;
  target_path: string;
  folder: string;
}

export interface PathError {
  path: string;
  error: string;
}

export interface OrganizeResult {
  total: number;
  /** One of `moved` and `copied` is always 0, by mode. */
  moved: number;
  copied: number;
  skipped: number;
  failed: number;
  errors: PathError[];
}

export interface OrganizeCountResult {
  total_files: number;
  matching_files: number;
  /** Matching files by lower-cased extension ("no_extension" for none). */
  by_extension: Record<string, number>;
}

export interface RemoveEmptyDirsResult {
  removed: string[];
  failed: PathError[];
}

export interface MoveItem {
  source_path: string;
  destination_dir: string;
  new_name?: string | null;
}

export type CopyItem = MoveItem;
