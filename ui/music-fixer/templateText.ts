// The placeholder syntax shared by the two templates of the screen
// ("Tags from file name" and "Rename from tags").
//
// `%name%` is a placeholder when name is one of the allowed words, written
// exactly (lower case). A `%word%` of letters and "_" that is not allowed is
// an error, in any letter case: `%Artist%` is refused like `%albumartist%`,
// never kept as literal text. Any other "%" is literal text ("100% - %title%"
// has one placeholder).

import type { AudioTags } from "../shared/records";

export const TAG_FIELDS: readonly (keyof AudioTags)[] = [
  "title",
  "artist",
  "album",
  "album_artist",
  "genre",
  "year",
  "track",
  "track_total",
  "disc",
  "comment",
  "composer",
];
export const NUMBER_FIELDS: ReadonlySet<string> = new Set(["year", "track", "track_total", "disc"]);

export interface Segment {
  placeholder: boolean;
  /** The literal text, or the placeholder's name. */
  text: string;
}

export type Parsed<T> = { ok: true; value: T } | { ok: false; error: string };

const isWordChar = (c: string) => (c >= "a" && c <= "z") || (c >= "A" && c <= "Z") || c === "_";

/** The placeholders a template may hold, as the line under its field lists them. */
export function placeholderList(allowed: Iterable<string>): string {
  return [...allowed].map((name) => `%${name}%`).join(" ");
}

/** The template split into literal texts and placeholders. */
export function templateSegments(text: string, allowed: ReadonlySet<string>): Parsed<Segment[]> {
  const segments: Segment[] = [];
  let literal = "";
  const flush = () => {
    if (literal !== "") segments.push({ placeholder: false, text: literal });
    literal = "";
  };
  let i = 0;
  while (i < text.length) {
    if (text[i] === "%") {
      let j = i + 1;
      while (j < text.length && isWordChar(text[j])) j++;
      if (j > i + 1 && j < text.length && text[j] === "%") {
        const name = text.slice(i + 1, j);
        if (!allowed.has(name)) return { ok: false, error: `Unknown placeholder %${name}% in the template` };
        flush();
        segments.push({ placeholder: true, text: name });
        i = j + 1;
        continue;
      }
    }
    literal += text[i++];
  }
  flush();
  if (!segments.some((s) => s.placeholder)) return { ok: false, error: "The template has no placeholders" };
  return { ok: true, value: segments };
}
