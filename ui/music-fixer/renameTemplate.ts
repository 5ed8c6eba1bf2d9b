// "Rename from tags": the new file name of a track from a template such as
// "%track% - %artist% - %title%".
//
// Rules:
//  * Placeholders are the tag fields (templateText.ts); the same one may
//    appear more than once.
//  * A text tag is used trimmed of surrounding white space; a number is
//    written in decimal, track and track_total with at least two digits
//    ("07"). An empty text, a missing field and the number 0 are missing:
//    the row gets the error "Missing tag: …" (every missing field, in
//    template order) and is left out of the run.
//  * Characters that cannot stand in a file name on common file systems
//    (\ / : * ? " < > | and control characters) become "_", in tag values
//    and literal text alike, so a name never names another folder.
//  * The file keeps its extension as written after its last dot.

import type { AudioTags, ExecuteItem } from "../shared/records";
import { fileNameOf } from "../shared/pathText";
import type { Track } from "./tracks";
import { TAG_FIELDS, templateSegments, type Parsed, type Segment } from "./templateText";

export const DEFAULT_RENAME_TEMPLATE = "%track% - %artist% - %title%";
const PADDED = new Set(["track", "track_total"]);
export const RENAME_TEMPLATE_PLACEHOLDERS: readonly string[] = TAG_FIELDS;
const ALLOWED = new Set<string>(RENAME_TEMPLATE_PLACEHOLDERS);

export type NewName = { name: string; error: null } | { name: null; error: string };

export function parseRenameTemplate(text: string): Parsed<Segment[]> {
  return templateSegments(text, ALLOWED);
}

/** Every character that a file name may not hold replaced by "_". */
export function safeFileName(name: string): string {
  // eslint-disable-next-line no-control-regex
  return name.replace(/[\\/:*?"<>|\u0000-\u001f\u007f]/g, "_");
}

/** The extension of a file name with its dot ("" when none; a leading dot alone is no extension). */
export function extensionOf(fileName: string): string {
  const dot = fileName.lastIndexOf(".");
  return dot <= 0 ? "" : fileName.slice(dot);
}

function fieldText(tags: AudioTags, field: keyof AudioTags): string | null {
  const value = tags[field];
  if (value === null || value === undefined) return null;
  if (typeof value === "number") {
    if (value === 0) return null;
    return PADDED.has(field) ? String(value).padStart(2, "0") : String(value);
  }
  const text = String(value).trim();
  return text === "" ? null : text;
}

/** The new file name of one row, or why it has none. */
export function newNameOf(track: Track, segments: readonly Segment[]): NewName {
  if (!track.tags) {
    return { name: null, error: track.read ? (track.error ?? "Tags could not be read") : "Tags not read yet" };
  }
  let stem = "";
  const missing: string[] = [];
  for (const s of segments) {
    if (!s.placeholder) {
      stem += s.text;
      continue;
    }
    const text = fieldText(track.tags, s.text as keyof AudioTags);
    if (text === null) {
      if (!missing.includes(s.text)) missing.push(s.text);
    } else stem += text;
  }
  if (missing.length > 0) return { name: null, error: `Missing tag${missing.length > 1 ? "s" : ""}: ${missing.join(", ")}` };
  const name = safeFileName(stem) + extensionOf(fileNameOf(track.path));
  if (stem.trim() === "" || name === "." || name === "..") return { name: null, error: "The tags give an empty name" };
  return { name, error: null };
}

/** The new names of the rows (by path), or the template's fault. */
export function renamePlan(tracks: readonly Track[], template: string): Parsed<Map<string, NewName>> {
  const parsed = parseRenameTemplate(template);
  if (!parsed.ok) return parsed;
  return { ok: true, value: new Map(tracks.map((t) => [t.path, newNameOf(t, parsed.value)])) };
}

/** The rename orders of the checked rows that have a new name, in list order. */
export function renameOrders(paths: readonly string[], plan: ReadonlyMap<string, NewName>): ExecuteItem[] {
  const items: ExecuteItem[] = [];
  for (const path of paths) {
    const planned = plan.get(path);
    if (planned?.name) items.push({ original_path: path, new_name: planned.name });
  }
  return items;
}
