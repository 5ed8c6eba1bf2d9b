// The "placed" rows of the golden naming table (tests/golden/names.json) as
// the page's tests set them up: every row's files in one folder, the disk
// before the batch (the names held there and the orders' sources), and the
// orders as the batch takes them.
import golden from "../../tests/golden/names.json";
import type { ExecuteItem } from "../shared/records";

export interface PlacedCase {
  about: string;
  on_disk: string[];
  orders: [string, string][];
  placed: string[];
  /** The orders the page leaves out of the batch: their files keep their names. */
  left_out?: number[];
}

export const PLACED_CASES = golden.placed as PlacedCase[];

export function placedSetup(c: PlacedCase): { disk: Set<string>; items: ExecuteItem[] } {
  const folder = "/golden";
  const disk = new Set([...c.on_disk, ...c.orders.map(([from]) => from)].map((name) => `${folder}/${name}`));
  const items = c.orders.map(([from, to]) => ({ original_path: `${folder}/${from}`, new_name: to }));
  return { disk, items };
}
