// "Tags from file name": the live example of what a template takes from the
// focused row's file name. The files themselves are written by
// `apply_filename_to_tags`; this follows the same rules so that the example
// shows what the command will write:
//  * placeholders are the tag fields and `ignore` (which takes text and keeps
//    none); a field appears at most once, two placeholders need literal text
//    between them;
//  * literal text must match exactly (letter case included): text before the
//    first placeholder starts the stem, text after the last ends it;
//  * each placeholder takes the shortest text up to the next literal text,
//    the last one takes the rest; a taken text is trimmed of spaces and tabs,
//    and an empty one leaves its field alone;
//  * year, track, track_total and disc take whole numbers of digits only.

import { fileNameOf } from "../shared/pathText";
import { NUMBER_FIELDS, TAG_FIELDS, templateSegments, type Parsed, type Segment } from "./templateText";

export const DEFAULT_TAG_TEMPLATE = "%artist% - %title%";
export const NAME_TEMPLATE_PLACEHOLDERS: readonly string[] = [...TAG_FIELDS, "ignore"];
const ALLOWED = new Set<string>(NAME_TEMPLATE_PLACEHOLDERS);

/** The fields a stem gives, in template order: [field, value]. */
export type TakenFields = [string, string | number][];

export function parseNameTemplate(text: string): Parsed<Segment[]> {
  const parsed = templateSegments(text, ALLOWED);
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

/** The stem of a path's file name: without the text from its last dot (a leading dot alone stays). */
export function fileStem(path: string): string {
  const name = fileNameOf(path);
  const dot = name.lastIndexOf(".");
  return dot <= 0 ? name : name.slice(0, dot);
}

const trimmed = (s: string) => s.replace(/^[ \t]+|[ \t]+$/g, "");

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

/** What the template takes from one file's name, or why it cannot. */
export function tagsFromName(template: string, path: string): Parsed<TakenFields> {
  const parsed = parseNameTemplate(template);
  if (!parsed.ok) return parsed;
  return matchStem(parsed.value, fileStem(path));
}
