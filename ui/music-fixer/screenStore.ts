// The Music Fixer's store: the state of state.ts and the actions of each
// concern (loading.ts, selection.ts, tagging.ts, run.ts). The screen makes
// one when it is shown and drops it when it is left, so a later showing
// starts empty.

import { createStore, type StoreApi } from "zustand/vanilla";
import { useStore } from "zustand";
import { loadingSlice, type LoadingActions } from "./loading";
import { runSlice, type RunActions } from "./run";
import { selectionSlice, type SelectionActions } from "./selection";
import { initialData, type ScreenData } from "./state";
import { taggingSlice, type TaggingActions } from "./tagging";

export type MusicFixerState = ScreenData & LoadingActions & SelectionActions & TaggingActions & RunActions;

export type MusicFixerStore = StoreApi<MusicFixerState>;

export function createMusicFixerStore(): MusicFixerStore {
  return createStore<MusicFixerState>()((set, get) => ({
    ...initialData(),
    ...loadingSlice(set, get),
    ...selectionSlice(set, get),
    ...taggingSlice(set, get),
    ...runSlice(set, get),
  }));
}

export function useScreen<T>(store: MusicFixerStore, selector: (s: MusicFixerState) => T): T {
  return useStore(store, selector);
}
