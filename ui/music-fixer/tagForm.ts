// The tag form of the focused track: the fields it shows, its draft texts,
// and the record "Save tags" sends.
//
// Rules:
//  * Only the fields whose text differs from what was read are sent; the
//    others go as null, which leaves them as they are in the file.
//  * A text field emptied by the user is sent as "" (clears it); a number
//    field emptied is sent as 0 (clears it).
//  * Number fields take digits only (surrounding spaces ignored); anything
//    else is the form's error "{Label} must be a whole number" and nothing
//    is sent.
//  * The Track field also takes a track and its total, "3/12" (spaces
//    around "/" allowed), as other tag editors write it: the total then goes
//    with the track and the Track total field is not read. "3/" or "/12"
//    is the form's error.

import type { AudioTags } from "../shared/records";
import { NUMBER_FIELDS } from "./templateText";
import { numberText } from "./tracks";

export type FormField = keyof AudioTags;

export const FORM_FIELDS: readonly { field: FormField; label: string }[] = [
  { field: "title", label: "Title" },
  { field: "artist", label: "Artist" },
  { field: "album", label: "Album" },
  { field: "album_artist", label: "Album artist" },
  { field: "year", label: "Year" },
  { field: "track", label: "Track" },
  { field: "track_total", label: "Track total" },
  { field: "disc", label: "Disc" },
  { field: "genre", label: "Genre" },
  { field: "composer", label: "Composer" },
  { field: "comment", label: "Comment" },
];

export type TagDraft = Record<FormField, string>;

export function emptyTags(): AudioTags {
  return {
    title: null,
    artist: null,
    album: null,
    album_artist: null,
    genre: null,
    year: null,
    track: null,
    track_total: null,
    disc: null,
    comment: null,
    composer: null,
  };
}

function fieldText(tags: AudioTags | null, field: FormField): string {
  const v = tags?.[field];
  if (typeof v === "number") return numberText(v);
  return v ?? "";
}

export function draftOf(tags: AudioTags | null): TagDraft {
  const draft = {} as TagDraft;
  for (const { field } of FORM_FIELDS) draft[field] = fieldText(tags, field);
  return draft;
}

const MAX_NUMBER = 4294967295;

/** A number field's text: 0 for an empty one, null when it is no whole number. */
function numberOf(text: string): number | null {
  const t = text.trim();
  if (t === "") return 0;
  if (!/^[0-9]+$/.test(t)) return null;
  const n = Number(t);
  return n > MAX_NUMBER ? null : n;
}

/** The Track field's "track/total" form, or null when the text is not one. */
function trackAndTotal(text: string): [number, number] | null {
  const m = /^\s*([0-9]+)\s*\/\s*([0-9]+)\s*$/.exec(text);
  if (!m) return null;
  const [track, total] = [numberOf(m[1]), numberOf(m[2])];
  return track === null || total === null ? null : [track, total];
}

/** The record to write, `null` when nothing changed, or the form's error. */
export function tagsToWrite(read: AudioTags | null, draft: TagDraft): { tags: AudioTags | null; error: string | null } {
  const out = emptyTags();
  const numbers = out as unknown as Record<string, number>;
  let changed = false;
  const pair = trackAndTotal(draft.track ?? "");
  for (const { field, label } of FORM_FIELDS) {
    if (pair && field === "track_total") continue;
    const text = draft[field] ?? "";
    if (text === fieldText(read, field)) continue;
    if (pair && field === "track") {
      // "3/12": each number is sent when it differs from what was read.
      const [track, total] = pair;
      if (track !== (read?.track ?? 0)) numbers.track = track;
      if (total !== (read?.track_total ?? 0)) numbers.track_total = total;
      changed ||= out.track !== null || out.track_total !== null;
      continue;
    }
    if (NUMBER_FIELDS.has(field)) {
      const n = numberOf(text);
      if (n === null) return { tags: null, error: `${label} must be a whole number` };
      numbers[field] = n;
    } else {
      (out as unknown as Record<string, string>)[field] = text;
    }
    changed = true;
  }
  return { tags: changed ? out : null, error: null };
}
