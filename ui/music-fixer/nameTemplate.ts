// "Tags from file name": the live example of what a template takes from the
// focused row's file name. The files themselves are written by
// `apply_filename_to_tags`; the template's parse and match are the back
// end's rules, kept in shared/names.ts (rule 4 there) and checked against
// the same table of cases on both sides, so the example shows what the
// command will write.

import { fileNameOf } from "../shared/pathText";
import { matchStem, parseNameTemplate, splitName, type Parsed, type TakenFields } from "../shared/names";

export const DEFAULT_TAG_TEMPLATE = "%artist% - %title%";

/** The stem of a path's file name: without the text from its last dot (a leading dot alone stays). */
export function fileStem(path: string): string {
  return splitName(fileNameOf(path)).stem;
}

/** What the template takes from one file's name, or why it cannot. */
export function tagsFromName(template: string, path: string): Parsed<TakenFields> {
  const parsed = parseNameTemplate(template);
  if (!parsed.ok) return parsed;
  return matchStem(parsed.value, fileStem(path));
}
