// The final names of a rename batch for a list that shows them: the names
// taken on disk looked up (takenNames.ts) a moment after the orders last
// changed, while they stay the same.
//
//   const orders = useMemo(() => renameOrders(paths, plan), [paths, plan]);
//   const placed = usePlacedNames(orders);   // original_path -> final name, or null

import { useEffect, useState } from "react";
import type { ExecuteItem } from "./records";
import { placedNames } from "./takenNames";

/** The look-up waits this long for the typing to pause. */
export const LOOK_UP_DELAY_MS = 150;

export function usePlacedNames(orders: readonly ExecuteItem[] | null): ReadonlyMap<string, string> | null {
  const [placed, setPlaced] = useState<{ orders: readonly ExecuteItem[]; names: Map<string, string> } | null>(null);
  useEffect(() => {
    if (!orders || orders.length === 0) return;
    let current = true;
    const timer = setTimeout(() => {
      placedNames(orders, () => current).then(
        (found) => {
          if (found && current) setPlaced({ orders, names: new Map(orders.map((o, i) => [o.original_path, found.names[i]])) });
        },
        () => {
          // Nothing looked up: the planned names stay shown.
        },
      );
    }, LOOK_UP_DELAY_MS);
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [orders]);
  return placed && placed.orders === orders ? placed.names : null;
}
