// The new names of the rows shown: the template filled in for each checked
// row whose facts are known, then the names repeated within the batch
// numbered as the rename batch will number them.

import type { IndexEntry } from "../shared/records";
import { newFileName, numberRepeats, renderStem, valuesOf, type ParsedTemplate, type PhotoFacts } from "./template";

/**
 * One entry per row: the new file name, or null for a row that is unchecked,
 * whose facts are not read yet, or when the template has an error. `offset`
 * is the list position of rows[0] (the counter {n} is offset + i + 1).
 */
export function newNames(
  rows: readonly IndexEntry[],
  offset: number,
  facts: ReadonlyMap<string, PhotoFacts>,
  template: ParsedTemplate,
  unchecked: ReadonlySet<string>,
): (string | null)[] {
  if (template.error !== null) return rows.map(() => null);
  const named = rows.map((row, i) => {
    const f = facts.get(row.path);
    if (unchecked.has(row.path) || !f) return null;
    return { dir: row.dir, name: newFileName(renderStem(template, valuesOf(row, f), offset + i + 1), row) };
  });
  return numberRepeats(named);
}
