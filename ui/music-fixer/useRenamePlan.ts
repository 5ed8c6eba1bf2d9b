// The Music Fixer's rename plan as a hook: the new names of the listed rows
// for the current template, computed once per change.

import { renamePlan } from "./renameTemplate";
import { useScreen, type MusicFixerStore } from "./screenStore";
import type { Track } from "./tracks";

type Plan = ReturnType<typeof renamePlan>;
// The last plan per list: the list and the actions bar share one computation
// per change of the rows or the template.
const plans = new WeakMap<readonly Track[], { template: string; plan: Plan }>();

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
