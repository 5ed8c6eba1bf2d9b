// File names: the rules the screens share with the back end, in one place.
// tests/golden/names.json holds their cases; the back end's tests run the
// same table against its own functions (the check of the rule engine, the
// path split, the collision numbering and the tags-from-file-name template),
// so the two sides cannot drift apart.
//
//   hasIllegalChars("a|b")                -> true
//   replaceIllegalChars("AC/DC")          -> "AC_DC"
//   splitName("IMG.JPG")                  -> { stem: "IMG", extension: "JPG" }
//   numberedFileName("IMG.JPG", 1)        -> "IMG_1.JPG"
//   matchStem(parseNameTemplate("%artist% - %title%"), "Band - Song")
//                                         -> [["artist", "Band"], ["title", "Song"]]
//
// The rules:
//  1. Illegal characters: \ / : * ? " < > |, the control characters
//     U+0000-U+001F and U+007F. A new name holding one is refused (the
//     System Renamer's texts) or has each one replaced by "_" (the media
//     screens' names).
//  2. Stem and extension: a name is cut at its last dot; a name without a
//     dot, or whose only dot is its first character (".hidden"), has no
//     extension; "name." has the empty extension.
//  3. A numbered name: the stem, "_", the number, then "." and the extension
//     when the name has one ("name." keeps its dot).
//  4. A file-name template: `%name%` is a placeholder when name is one of the
//     allowed words, written exactly (lower case); a `%word%` of letters and
//     "_" that is not allowed is an error in any letter case (`%Artist%` is
//     refused, never kept as literal text); any other "%" is literal text.
//     The tags-from-file-name template allows the tag fields and `ignore`,
//     a field at most once, with literal text between two placeholders; a
//     stem is matched as `matchStem` describes.

import type { AudioTags } from "./records";

// eslint-disable-next-line no-control-regex
const ILLEGAL = /[\\/:*?"<>|\u0000-\u001f\u007f]/;
// eslint-disable-next-line no-control-regex
const ILLEGAL_ALL = /[\\/:*?"<>|\u0000-\u001f\u007f]/g;

/** Whether the text holds a character no file name may hold (rule 1). */
export function hasIllegalChars(text: string): boolean {
  return ILLEGAL.test(text);
}

/** The text with every character illegal in a file name replaced by "_" (rule 1). */
export function replaceIllegalChars(text: string): string {
  return text.replace(ILLEGAL_ALL, "_");
}

export interface NameParts {
  stem: string;
  /** Without the dot; null when the name has none ("" for "name."). */
  extension: string | null;
}

/** A file name's stem and extension (rule 2). */
export function splitName(name: string): NameParts {
  const dot = name.lastIndexOf(".");
  if (dot <= 0) return { stem: name, extension: null };
  return { stem: name.slice(0, dot), extension: name.slice(dot + 1) };
}

/** "photo.jpg", 2 -> "photo_2.jpg" (rule 3). */
export function numberedFileName(name: string, k: number): string {
  const { stem, extension } = splitName(name);
  return extension === null ? `${stem}_${k}` : `${stem}_${k}.${extension}`;
}

// ---- File-name templates (rule 4) ----

export type Parsed<T> = { ok: true; value: T } | { ok: false; error: string };

export interface Segment {
  placeholder: boolean;
  /** The literal text, or the placeholder's name. */
  text: string;
}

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
/** The placeholders of the tags-from-file-name template. */
export const NAME_TEMPLATE_PLACEHOLDERS: readonly string[] = [...TAG_FIELDS, "ignore"];
const NAME_ALLOWED = new Set<string>(NAME_TEMPLATE_PLACEHOLDERS);

const isWordChar = (c: string) => (c >= "a" && c <= "z") || (c >= "A" && c <= "Z") || c === "_";

/** The placeholders a template may hold, as the line under its field lists them. */
export function placeholderList(allowed: Iterable<string>): string {
  return [...allowed].map((name) => `%${name}%`).join(" ");
}

/** The template split into literal texts and placeholders of `allowed`. */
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

/** The tags-from-file-name template: the tag fields and `ignore`, each field once, text between placeholders. */
export function parseNameTemplate(text: string): Parsed<Segment[]> {
  const parsed = templateSegments(text, NAME_ALLOWED);
  if (!parsed.ok) return parsed;
  const seen = new Set<string>();
  let previous: Segment | null = null;
  for (const s of parsed.value) {
    if (s.placeholder) {
      if (s.text !== "ignore" && seen.has(s.text)) {
        return { ok: false, error: `Placeholder %${s.text}% appears more than once in the template` };
      }
      seen.add(s.text);
      if (previous?.placeholder) {
        return { ok: false, error: `Placeholders %${previous.text}% and %${s.text}% need text between them in the template` };
      }
    }
    previous = s;
  }
  return parsed;
}

/** The fields a stem gives, in template order: [field, value]. */
export type TakenFields = [string, string | number][];

const trimmed = (s: string) => s.replace(/^[ \t]+|[ \t]+$/g, "");

/**
 * The fields a template takes from a stem. Literal text must match exactly
 * (letter case included): text before the first placeholder starts the
 * stem, text after the last ends it. Each placeholder takes the shortest
 * text up to the next literal text, the last one the rest; a taken text is
 * trimmed of spaces and tabs, and an empty one leaves its field alone. year,
 * track, track_total and disc take whole numbers of digits only.
 */
export function matchStem(segments: readonly Segment[], stem: string): Parsed<TakenFields> {
  const noMatch = { ok: false as const, error: `File name "${stem}" does not match the template` };
  const out: TakenFields = [];
  let pos = 0;
  for (let i = 0; i < segments.length; i++) {
    const s = segments[i];
    if (!s.placeholder) {
      if (!stem.startsWith(s.text)) return noMatch;
      pos = s.text.length;
      continue;
    }
    let taken: string;
    if (i + 1 === segments.length) {
      taken = stem.slice(pos);
    } else {
      const next = segments[i + 1].text;
      let at: number;
      if (i + 2 === segments.length) {
        if (stem.length < pos + next.length || !stem.endsWith(next)) return noMatch;
        at = stem.length - next.length;
      } else {
        at = stem.indexOf(next, pos);
        if (at < 0) return noMatch;
      }
      taken = stem.slice(pos, at);
      pos = at + next.length;
      i++;
    }
    const value = trimmed(taken);
    if (s.text === "ignore" || value === "") continue;
    if (NUMBER_FIELDS.has(s.text)) {
      if (!/^[0-9]+$/.test(value) || Number(value) > 4294967295) {
        return { ok: false, error: `"${value}" is not a whole number for %${s.text}%` };
      }
      out.push([s.text, Number(value)]);
    } else out.push([s.text, value]);
  }
  return { ok: true, value: out };
}
