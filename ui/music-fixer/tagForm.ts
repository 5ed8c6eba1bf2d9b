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

/** The record to write, `null` when nothing changed, or the form's error. */
export function tagsToWrite(read: AudioTags | null, draft: TagDraft): { tags: AudioTags | null; error: string | null } {
  const out = emptyTags();
  let changed = false;
  for (const { field, label } of FORM_FIELDS) {
    const text = draft[field] ?? "";
    if (text === fieldText(read, field)) continue;
    if (NUMBER_FIELDS.has(field)) {
      const t = text.trim();
      if (t !== "" && !/^[0-9]+$/.test(t)) return { tags: null, error: `${label} must be a whole number` };
      const n = t === "" ? 0 : Number(t);
      if (n > 4294967295) return { tags: null, error: `${label} must be a whole number` };
      (out as unknown as Record<string, number>)[field] = n;
    } else {
      (out as unknown as Record<string, string>)[field] = text;
    }
    changed = true;
  }
  return { tags: changed ? out : null, error: null };
}
