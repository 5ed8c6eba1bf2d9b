// The Media Renamer's store: the state of state.ts and the actions of each
// concern (loading.ts, naming.ts, details.ts, run.ts, macros.ts), over one
// facts reader (facts.ts). The screen makes one when it is shown and drops it
// when it is left, so everything starts empty on every showing; the
// components only read it and call its actions.

import { createStore, type StoreApi } from "zustand/vanilla";
import { useStore } from "zustand";
import { nextFrame } from "../shared/progressEvents";
import { detailsSlice, type DetailsActions } from "./details";
import { createFactsReader, readFacts, videoExtensionsOf, type FactsReader } from "./facts";
import { loadingSlice, type LoadingActions } from "./loading";
import { macroSlice, type MacroActions } from "./macros";
import { namingSlice, type NamingActions } from "./naming";
import { runSlice, type RunActions } from "./run";
import { datesReadOf, initialData, type ScreenData } from "./state";

export type MediaRenamerState = ScreenData & LoadingActions & NamingActions & DetailsActions & RunActions & MacroActions;

export type MediaRenamerStore = StoreApi<MediaRenamerState> & { reader: FactsReader };

export function createMediaRenamerStore(): MediaRenamerStore {
  let store!: StoreApi<MediaRenamerState>;
  // New facts reach the list at most once a frame, and only when some row
  // shown has new facts (the whole folder is read; the list shows a page).
  // The dates' progress moves with every chunk; the names are planned once
  // the last date is in.
  let drawPending = false;
  let showFresh = false;
  const reader = createFactsReader(
    (fresh) => {
      const s = store.getState();
      if (s.listRows.some((r) => fresh.has(r.path))) showFresh = true;
      if (drawPending) return;
      drawPending = true;
      nextFrame(() => {
        drawPending = false;
        const now = store.getState();
        const datesRead = datesReadOf(now.entries, reader.known);
        store.setState({ datesRead, ...(showFresh ? { facts: new Map(reader.known) } : {}) });
        showFresh = false;
        if (datesRead === null && now.plan === null) now.replan();
      });
    },
    (path) => readFacts(path, videoExtensionsOf(store.getState().extensionCatalog)),
  );
  store = createStore<MediaRenamerState>()((set, get) => ({
    ...initialData(),
    ...loadingSlice(reader)(set, get),
    ...namingSlice(reader)(set, get),
    ...detailsSlice(reader)(set, get),
    ...runSlice(reader)(set, get),
    ...macroSlice(set, get),
  }));
  return Object.assign(store, { reader });
}

export function useScreen<T>(store: MediaRenamerStore, selector: (s: MediaRenamerState) => T): T {
  return useStore(store, selector);
}
