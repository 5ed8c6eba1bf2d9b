// The final names of a rename batch for a list that shows them: the names
// taken on disk looked up (takenNames.ts) a moment after the orders last
// changed, while they stay the same. Lists and buttons given the same orders
// share one look-up.
//
//   const orders = useMemo(() => renameOrders(paths, plan), [paths, plan]);
//   const placed = usePlacedNames(orders);   // null until looked up
//   placed.names.get(path)                   // the final name of a row
//   placed.unchanged.has(path)               // the row keeps its name: not sent
//   placed.changed                           // the orders the run would send

import { useEffect, useState } from "react";
import type { ExecuteItem } from "./records";
import { placedNames } from "./takenNames";

/** The look-up waits this long for the typing to pause. */
export const LOOK_UP_DELAY_MS = 150;

export interface PlacedRows {
  /** original_path -> final name. */
  names: ReadonlyMap<string, string>;
  /** The rows whose file already holds its final name. */
  unchanged: ReadonlySet<string>;
  /** How many orders would be renamed. */
  changed: number;
}

interface LookUp {
  result: Promise<PlacedRows | null>;
  /** The hooks waiting for it; none left stops it. */
  users: number;
}
const lookUps = new WeakMap<readonly ExecuteItem[], LookUp>();

function lookUp(orders: readonly ExecuteItem[]): LookUp {
  const found = lookUps.get(orders);
  if (found) return found;
  const entry: LookUp = { users: 0, result: Promise.resolve(null) };
  entry.result = placedNames(orders, () => entry.users > 0).then(
    (placed) => {
      if (!placed) {
        lookUps.delete(orders);
        return null;
      }
      const unchanged = new Set(orders.filter((_, i) => placed.unchanged[i]).map((o) => o.original_path));
      return { names: new Map(orders.map((o, i) => [o.original_path, placed.names[i]])), unchanged, changed: orders.length - unchanged.size };
    },
    () => {
      // Nothing looked up: the planned names stay shown.
      lookUps.delete(orders);
      return null;
    },
  );
  lookUps.set(orders, entry);
  return entry;
}

export function usePlacedNames(orders: readonly ExecuteItem[] | null): PlacedRows | null {
  const [placed, setPlaced] = useState<{ orders: readonly ExecuteItem[]; rows: PlacedRows } | null>(null);
  useEffect(() => {
    if (!orders || orders.length === 0) return;
    let current = true;
    let entry: LookUp | null = null;
    const timer = setTimeout(() => {
      entry = lookUp(orders);
      entry.users += 1;
      void entry.result.then((rows) => {
        if (rows && current) setPlaced({ orders, rows });
      });
    }, LOOK_UP_DELAY_MS);
    return () => {
      current = false;
      clearTimeout(timer);
      if (entry) entry.users -= 1;
    };
  }, [orders]);
  return placed && placed.orders === orders ? placed.rows : null;
}
