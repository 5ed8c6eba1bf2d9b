// The back end's records that the System Renamer reads and sends.

export interface IndexEntry {
  path: string;
  name: string;
  /** Without the dot; empty when none. */
  extension: string;
  /** The parent; empty when none. */
  dir: string;
}

export interface SupportedExtensions {
  images: string[];
  videos: string[];
  audio: string[];
  documents: string[];
  allExtensions: string[];
}

export interface IndexResult {
  sessionId: string;
  totalFiles: number;
}

export interface IndexPage {
  totalCount: number;
  items: IndexEntry[];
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

export type RowKind = "file" | "folder";

/** One loaded row: an index entry and the kind of load that brought it. */
export interface Row extends IndexEntry {
  rowKind: RowKind;
}

/** What the grid shows of one row: its path and the name it would get. */
export interface PreviewRow {
  original_path: string;
  preview_name: string;
}

/** The index of an open session: "files" is files_index, "folders" is dirs_index. */
export type SessionKind = "files" | "folders";
