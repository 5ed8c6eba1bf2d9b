// The name template of the Media Renamer: parsing, the values of each token
// for one photo, the values a photo lacks, and the new file name.
//
//   const t = parseTemplate("{date}_{time}_{model}");   // t.error === null
//   const stem = renderStem(t, valuesOf(row, facts), 1);  // "2021-03-04_10-20-30_EOS R5"
//   newFileName(stem, row)                                // "2021-03-04_10-20-30_EOS R5.jpg"

import type { ExifData } from "../shared/records";

export const DEFAULT_TEMPLATE = "{date}_{time}";

/** The tokens, in the order of the insert buttons. */
export const TEMPLATE_TOKENS = [
  "date",
  "time",
  "year",
  "month",
  "day",
  "hour",
  "minute",
  "second",
  "make",
  "model",
  "width",
  "height",
  "name",
  "n",
  "n:3",
] as const;

type NamedToken = Exclude<(typeof TEMPLATE_TOKENS)[number], "n" | "n:3">;

export type TemplatePart =
  | { kind: "text"; text: string }
  | { kind: "value"; token: NamedToken }
  | { kind: "counter"; width: number };

export interface ParsedTemplate {
  parts: TemplatePart[];
  /** Why the template cannot be used, or null. */
  error: string | null;
}

const NAMED: ReadonlySet<string> = new Set(TEMPLATE_TOKENS.filter((t) => t !== "n" && t !== "n:3"));
const COUNTER = /^n(?::(\d{1,2}))?$/;

/**
 * Splits a template into literal text, value tokens and counters. Errors:
 * an empty template, a "{" without its "}", and any token outside the list
 * ({n:W} takes a width of one or two digits).
 */
export function parseTemplate(text: string): ParsedTemplate {
  if (text.trim() === "") return { parts: [], error: "The template is empty." };
  const parts: TemplatePart[] = [];
  let literal = "";
  let i = 0;
  while (i < text.length) {
    const open = text.indexOf("{", i);
    if (open < 0) {
      literal += text.slice(i);
      break;
    }
    literal += text.slice(i, open);
    const close = text.indexOf("}", open + 1);
    if (close < 0) return { parts: [], error: `Missing "}" after "${text.slice(open)}".` };
    const token = text.slice(open + 1, close);
    const counter = COUNTER.exec(token);
    let part: TemplatePart | null = null;
    if (counter) part = { kind: "counter", width: counter[1] === undefined ? 0 : Number(counter[1]) };
    else if (NAMED.has(token)) part = { kind: "value", token: token as NamedToken };
    if (!part) return { parts: [], error: `Unknown token {${token}}.` };
    if (literal) parts.push({ kind: "text", text: literal });
    literal = "";
    parts.push(part);
    i = close + 1;
  }
  if (literal) parts.push({ kind: "text", text: literal });
  return { parts, error: null };
}

/** A local date and time as the tokens print it. */
export interface DateParts {
  year: number;
  month: number;
  day: number;
  hour: number;
  minute: number;
  second: number;
}

/** Where a row's date came from. */
export type DateSource = "exif" | "file" | "none";

/** What the tokens of one file read. */
export interface PhotoFacts {
  /** The EXIF record, or null when it could not be read (or was not tried: videos). */
  exif: ExifData | null;
  date: DateParts | null;
  dateSource: DateSource;
}

const EXIF_DATE = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})/;

/**
 * The date and time the camera wrote ("2021-03-04T10:20:30", any offset
 * after it ignored: the names show the camera's own clock), or null.
 */
export function parseExifDate(text: string | null | undefined): DateParts | null {
  const m = text ? EXIF_DATE.exec(text) : null;
  if (!m) return null;
  const [year, month, day, hour, minute, second] = m.slice(1).map(Number);
  return { year, month, day, hour, minute, second };
}

/** Seconds since 1970 as the local date and time of this computer, or null. */
export function localDateOf(secs: number | null | undefined): DateParts | null {
  if (secs === null || secs === undefined || !Number.isFinite(secs)) return null;
  const d = new Date(secs * 1000);
  if (Number.isNaN(d.getTime())) return null;
  return {
    year: d.getFullYear(),
    month: d.getMonth() + 1,
    day: d.getDate(),
    hour: d.getHours(),
    minute: d.getMinutes(),
    second: d.getSeconds(),
  };
}

/** The facts of a file: the EXIF date when there is one, else the modification time. */
export function factsOf(exif: ExifData | null, modifiedSecs: number | null | undefined): PhotoFacts {
  const taken = parseExifDate(exif?.date_taken);
  if (taken) return { exif, date: taken, dateSource: "exif" };
  const file = localDateOf(modifiedSecs);
  return file ? { exif, date: file, dateSource: "file" } : { exif, date: null, dateSource: "none" };
}

const pad = (n: number, width: number) => String(n).padStart(width, "0");

/** "2021-03-04" */
export function dateText(d: DateParts): string {
  return `${pad(d.year, 4)}-${pad(d.month, 2)}-${pad(d.day, 2)}`;
}

/** "10-20-30" */
export function timeText(d: DateParts): string {
  return `${pad(d.hour, 2)}-${pad(d.minute, 2)}-${pad(d.second, 2)}`;
}

/** The row fields the template reads: the current stem and extension. */
export interface NameSource {
  /** The current stem. */
  name: string;
  /** Without the dot; empty when none. */
  extension: string;
}

export type TokenValues = Record<NamedToken, string>;

/** The text of every value token for one file; a missing value is the empty text. */
export function valuesOf(row: NameSource, facts: PhotoFacts | null | undefined): TokenValues {
  const d = facts?.date ?? null;
  const exif = facts?.exif ?? null;
  const num = (n: number | null | undefined) => (n === null || n === undefined || n === 0 ? "" : String(n));
  return {
    date: d ? dateText(d) : "",
    time: d ? timeText(d) : "",
    year: d ? pad(d.year, 4) : "",
    month: d ? pad(d.month, 2) : "",
    day: d ? pad(d.day, 2) : "",
    hour: d ? pad(d.hour, 2) : "",
    minute: d ? pad(d.minute, 2) : "",
    second: d ? pad(d.second, 2) : "",
    make: exif?.camera_make?.trim() ?? "",
    model: exif?.camera_model?.trim() ?? "",
    width: num(exif?.width),
    height: num(exif?.height),
    name: row.name,
  };
}

// Characters no file name may hold on any of the systems photos travel to,
// and the control characters.
// eslint-disable-next-line no-control-regex
const ILLEGAL = /[/\\:*?"<>|\u0000-\u001f\u007f]/g;

/** The text with every character illegal in a file name replaced by "_". */
export function sanitizeName(text: string): string {
  return text.replace(ILLEGAL, "_");
}

/**
 * The new stem of one file: the template filled in, `n` the 1-based counter,
 * illegal characters replaced, spaces and dots trimmed from both ends. A stem
 * that comes out blank is the current stem.
 */
export function renderStem(template: ParsedTemplate, values: TokenValues, n: number): string {
  let out = "";
  for (const part of template.parts) {
    if (part.kind === "text") out += part.text;
    else if (part.kind === "value") out += values[part.token];
    else out += pad(n, part.width);
  }
  const stem = sanitizeName(out).replace(/^[\s.]+|[\s.]+$/g, "");
  return stem === "" ? values.name : stem;
}

/** What the row's message calls each value. */
const VALUE_NAMES: Record<NamedToken, string> = {
  date: "date",
  time: "date",
  year: "date",
  month: "date",
  day: "date",
  hour: "date",
  minute: "date",
  second: "date",
  make: "camera make",
  model: "camera model",
  width: "width",
  height: "height",
  name: "name",
};

/** The names of the values the template uses and the file lacks, in template order, each once. */
export function missingValues(template: ParsedTemplate, values: TokenValues): string[] {
  const out: string[] = [];
  for (const part of template.parts) {
    if (part.kind !== "value" || values[part.token] !== "") continue;
    const name = VALUE_NAMES[part.token];
    if (!out.includes(name)) out.push(name);
  }
  return out;
}

/** The stem with the current extension kept. */
export function newFileName(stem: string, row: NameSource): string {
  return row.extension === "" ? stem : `${stem}.${row.extension}`;
}
