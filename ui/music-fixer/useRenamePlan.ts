// The Music Fixer's rename plan as hooks: the new names of the listed rows
// for the current template, and the orders of the checked rows, computed
// once per change and shared by the list and the actions bar (which so share
// one look-up of the names taken, shared/usePlacedNames.ts).

import type { ExecuteItem } from "../shared/records";
import { renameOrders, renamePlan } from "./renameTemplate";
import { useScreen, type MusicFixerStore } from "./screenStore";
import { checkedPaths } from "./state";
import type { Track } from "./tracks";

type Plan = ReturnType<typeof renamePlan>;
// The last plan per list: the list and the actions bar share one computation
// per change of the rows or the template.
const plans = new WeakMap<readonly Track[], { template: string; plan: Plan }>();
// The orders per plan and set of unchecked rows.
const orderLists = new WeakMap<Plan, { deselectedPaths: ReadonlySet<string>; orders: ExecuteItem[] | null }>();

/** The new names of the listed rows for the current rename template. */
export function useRenamePlan(store: MusicFixerStore): Plan {
  const tracks = useScreen(store, (s) => s.tracks);
  const template = useScreen(store, (s) => s.renameTemplate);
  const noted = plans.get(tracks);
  if (noted && noted.template === template) return noted.plan;
  const plan = renamePlan(tracks, template);
  plans.set(tracks, { template, plan });
  return plan;
}

/** The rename orders of the checked rows with a new name (null while the template is at fault). */
export function useRenameOrders(store: MusicFixerStore): ExecuteItem[] | null {
  const plan = useRenamePlan(store);
  const tracks = useScreen(store, (s) => s.tracks);
  const deselectedPaths = useScreen(store, (s) => s.deselectedPaths);
  const noted = orderLists.get(plan);
  if (noted && noted.deselectedPaths === deselectedPaths) return noted.orders;
  const orders = plan.ok ? renameOrders(checkedPaths({ tracks, deselectedPaths }), plan.value) : null;
  orderLists.set(plan, { deselectedPaths, orders });
  return orders;
}
