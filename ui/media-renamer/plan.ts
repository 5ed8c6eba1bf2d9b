// The names of the whole batch: once every loaded row's date is read, the
// rows are put in the run's order (date taken, then path), the template is
// filled in for each (`{n}` is the row's place in that order), rows that lack
// a value or whose name is too long are set aside with their message, and
// the rest form the batch, in that order. The names the batch will end
// under (repeats and names taken on disk numbered) come from
// shared/takenNames.ts, and with them the rows already so named, which leave
// the batch; a page shows its rows' names from the plan.
//
//   const order = runOrder(entries, facts);                // null until every date is read
//   const plan = planNames(order, facts, parsed, deselectedPaths);
//   const shown = withPlacedNames(plan, playBatch(plan.orders, new Map()));

import type { ExecuteItem, IndexEntry } from "../shared/records";
import { MAX_NAME_BYTES, nameBytes, type Placed } from "../shared/takenNames";
import { missingValues, newFileName, renderStem, valuesOf, type DateParts, type ParsedTemplate, type PhotoFacts } from "./template";

/** What a row shows in "New Name". */
export type RowName =
  /** In the batch: the name it will end under, and the template's own. */
  | { kind: "name"; name: string; plain: string }
  /** Left out of the batch, with the reason. */
  | { kind: "error"; text: string };

export interface Plan {
  /** The batch in the run's order: the template's names, as sent. */
  orders: ExecuteItem[];
  /** Every row that is not unchecked, by path. */
  rows: Map<string, RowName>;
}

const dateKey = (d: DateParts | null) =>
  d === null ? null : ((((d.year * 100 + d.month) * 100 + d.day) * 100 + d.hour) * 100 + d.minute) * 100 + d.second;

/**
 * The rows in the run's order: by date taken (the EXIF date, else the file's
 * own as the row shows it; rows without any date last), then by path. Null
 * while some row's facts are not read.
 */
export function runOrder(entries: readonly IndexEntry[], facts: ReadonlyMap<string, PhotoFacts>): IndexEntry[] | null {
  const keyed: { entry: IndexEntry; key: number | null }[] = [];
  for (const entry of entries) {
    const f = facts.get(entry.path);
    if (!f) return null;
    keyed.push({ entry, key: dateKey(f.date) });
  }
  keyed.sort((a, b) => {
    if (a.key !== b.key) {
      if (a.key === null) return 1;
      if (b.key === null) return -1;
      return a.key - b.key;
    }
    return a.entry.path < b.entry.path ? -1 : a.entry.path > b.entry.path ? 1 : 0;
  });
  return keyed.map((k) => k.entry);
}

export const tooLongText = (bytes: number) => `Name too long: ${bytes} bytes (at most ${MAX_NAME_BYTES})`;

/** The template's name or the reason for each row of `order` that is not unchecked, and the batch. */
export function planNames(
  order: readonly IndexEntry[],
  facts: ReadonlyMap<string, PhotoFacts>,
  template: ParsedTemplate,
  deselectedPaths: ReadonlySet<string>,
): Plan {
  const orders: ExecuteItem[] = [];
  const rows = new Map<string, RowName>();
  order.forEach((entry, i) => {
    if (deselectedPaths.has(entry.path)) return;
    const values = valuesOf(entry, facts.get(entry.path));
    const missing = missingValues(template, values);
    if (missing.length > 0) {
      rows.set(entry.path, { kind: "error", text: `Missing: ${missing.join(", ")}` });
      return;
    }
    const name = newFileName(renderStem(template, values, i + 1), entry);
    const bytes = nameBytes(name);
    if (bytes > MAX_NAME_BYTES) {
      rows.set(entry.path, { kind: "error", text: tooLongText(bytes) });
      return;
    }
    rows.set(entry.path, { kind: "name", name, plain: name });
    orders.push({ original_path: entry.path, new_name: name });
  });
  return { orders, rows };
}

/**
 * The plan with the final names of its orders: an order too long once
 * numbered leaves the batch with its message; an order whose file already
 * holds its final name leaves it too, the row showing that name.
 */
export function withPlacedNames(plan: Plan, placed: Placed): Plan {
  const rows = new Map(plan.rows);
  const orders: ExecuteItem[] = [];
  plan.orders.forEach((o, i) => {
    const final = placed.names[i] ?? o.new_name;
    if (placed.tooLong[i]) {
      rows.set(o.original_path, { kind: "error", text: tooLongText(nameBytes(final)) });
      return;
    }
    if (placed.unchanged[i]) {
      rows.set(o.original_path, { kind: "name", name: final, plain: final });
      return;
    }
    rows.set(o.original_path, { kind: "name", name: final, plain: o.new_name });
    orders.push(o);
  });
  return { orders, rows };
}
