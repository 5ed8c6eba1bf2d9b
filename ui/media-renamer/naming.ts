// The template, the checks and the names they plan: once every loaded row's
// date is read the names of the whole batch are planned (plan.ts), and the
// names taken on disk are looked up (shared/takenNames.ts) a moment after
// each change of the plan; a newer change or "Clear List" drops a look-up
// under way.

import type { IndexEntry } from "../shared/records";
import { placedNames, playBatch } from "../shared/takenNames";
import { LOOK_UP_DELAY_MS } from "../shared/usePlacedNames";
import type { FactsReader } from "./facts";
import { planNames, runOrder, withPlacedNames } from "./plan";
import type { ScreenData } from "./state";
import type { Slice } from "../shared/storeSlices";
import { parseTemplate } from "./template";

export interface NamingActions {
  setTemplate: (text: string) => void;
  /** A row's check box. */
  toggleRow: (path: string) => void;
  /** The header check box: every loaded row (folder mode: every page of the session). */
  selectAll: () => void;
  selectNone: () => void;
  /** Plans the names again (after the template, the checks, the rows or the facts changed). */
  replan: () => void;
  /** Drops the look-up of taken names waiting or under way. */
  stopLookUps: () => void;
}

export const namingSlice =
  (reader: FactsReader): Slice<ScreenData & NamingActions, NamingActions> =>
  (set, get) => {
    let lookUps = 0;
    let lookUpTimer: ReturnType<typeof setTimeout> | null = null;
    /** The order of the last plan, kept while the rows and their facts stay. */
    let ordered: { entries: IndexEntry[]; known: number; order: IndexEntry[] } | null = null;

    const stopLookUps = () => {
      lookUps += 1;
      if (lookUpTimer !== null) clearTimeout(lookUpTimer);
      lookUpTimer = null;
    };

    // Every loaded path, across pages: unticking puts each into the
    // unchecked set, ticking takes each out.
    const selectEvery = (checked: boolean) => {
      set((s) => {
        const deselectedPaths = new Set(s.deselectedPaths);
        for (const r of s.entries) {
          if (checked) deselectedPaths.delete(r.path);
          else deselectedPaths.add(r.path);
        }
        return { deselectedPaths };
      });
      get().replan();
    };

    return {
      setTemplate: (text) => {
        set({ template: text, parsed: parseTemplate(text) });
        get().replan();
      },

      toggleRow: (path) => {
        set((s) => {
          const deselectedPaths = new Set(s.deselectedPaths);
          if (deselectedPaths.has(path)) deselectedPaths.delete(path);
          else deselectedPaths.add(path);
          return { deselectedPaths };
        });
        get().replan();
      },

      selectAll: () => selectEvery(true),
      selectNone: () => selectEvery(false),

      stopLookUps,

      replan: () => {
        const s = get();
        stopLookUps();
        if (s.parsed.error !== null) {
          set({ plan: null });
          return;
        }
        if (!ordered || ordered.entries !== s.entries || ordered.known !== reader.known.size) {
          const order = runOrder(s.entries, reader.known);
          ordered = order ? { entries: s.entries, known: reader.known.size, order } : null;
        }
        if (!ordered) {
          set({ plan: null });
          return;
        }
        const plain = planNames(ordered.order, reader.known, s.parsed, s.deselectedPaths);
        // At once the repeats within the batch; the names taken on disk follow.
        set({ plan: withPlacedNames(plain, playBatch(plain.orders, new Map())) });
        if (plain.orders.length === 0) return;
        const mine = lookUps;
        lookUpTimer = setTimeout(() => {
          lookUpTimer = null;
          if (mine !== lookUps) return;
          placedNames(plain.orders, () => mine === lookUps).then(
            (placed) => {
              if (placed && mine === lookUps) set({ plan: withPlacedNames(plain, placed) });
            },
            () => {
              // Nothing looked up: the names of the batch alone stay shown.
            },
          );
        }, LOOK_UP_DELAY_MS);
      },
    };
  };
