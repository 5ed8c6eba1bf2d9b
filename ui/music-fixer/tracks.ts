// The track list: what one row holds, how new paths join the list, and the
// texts of its path and tag cells.

import type { AudioTags, AudioTagsResult, IndexEntry } from "../shared/records";

/** The picker filter of "+ Add Files", and the files a folder load keeps. */
export const AUDIO_EXTENSIONS: readonly string[] = ["mp3", "wav", "flac", "aac", "m4a", "ogg", "wma", "opus", "aiff", "aif"];
/** The cover picker's filter: the pictures a track's cover may be made from. */
export const COVER_IMAGE_EXTENSIONS: readonly string[] = ["jpg", "jpeg", "png", "gif", "bmp", "webp"];

const AUDIO = new Set(AUDIO_EXTENSIONS);

/** The paths of the listed files whose extension, in lower case, is an audio one. */
export function audioPathsOf(entries: readonly IndexEntry[]): string[] {
  return entries.filter((e) => AUDIO.has(e.extension.toLowerCase())).map((e) => e.path);
}

export interface Track {
  path: string;
  /** Null until read, and when the file could not be read. */
  tags: AudioTags | null;
  /** The reader's text when the file could not be read. */
  error: string | null;
  /** True once a read has answered for this row. */
  read: boolean;
}

export function newTrack(path: string): Track {
  return { path, tags: null, error: null, read: false };
}

/**
 * The list after adding `paths` at its end: each path once, at its first
 * place (paths already listed keep their row and tags).
 */
export function mergePaths(tracks: readonly Track[], paths: readonly string[]): { tracks: Track[]; added: string[] } {
  const seen = new Set(tracks.map((t) => t.path));
  const added: string[] = [];
  for (const p of paths) {
    if (typeof p !== "string" || p === "" || seen.has(p)) continue;
    seen.add(p);
    added.push(p);
  }
  return { tracks: [...tracks, ...added.map(newTrack)], added };
}

/** The list with the read results put into their rows (by path). */
export function withResults(tracks: readonly Track[], results: readonly AudioTagsResult[]): Track[] {
  if (results.length === 0) return tracks as Track[];
  const byPath = new Map(results.map((r) => [r.path, r]));
  return tracks.map((t) => {
    const r = byPath.get(t.path);
    if (!r) return t;
    return { path: t.path, tags: r.tags ?? null, error: r.tags ? null : (r.error ?? "Tags could not be read"), read: true };
  });
}

/** The list with renamed rows moved to their new paths (old path → new path). */
export function withRenamedPaths(tracks: readonly Track[], moves: ReadonlyMap<string, string>): Track[] {
  if (moves.size === 0) return tracks as Track[];
  return tracks.map((t) => (moves.has(t.path) ? { ...t, path: moves.get(t.path)! } : t));
}

/** A number field as a cell shows it: empty for none and for 0. */
export function numberText(n: number | null | undefined): string {
  return n === null || n === undefined || n === 0 ? "" : String(n);
}
