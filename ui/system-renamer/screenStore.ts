// The System Renamer's store: the state of state.ts and the actions of each
// concern. The screen makes one when it is shown and drops it when it is
// left, so everything starts empty on every showing.

import { createStore, type StoreApi } from "zustand/vanilla";
import { useStore } from "zustand";
import { defaultsSlice, type DefaultsActions } from "./defaults";
import { detailsSlice, type DetailsActions } from "./details";
import { loadingSlice, type LoadingActions } from "./loading";
import { macroSlice, type MacroActions } from "./macros";
import { ruleListSlice, type RuleListActions } from "./ruleList";
import { runSlice, type RunActions } from "./run";
import { selectionSlice, type SelectionActions } from "./selection";
import { initialData, type ScreenData } from "./state";

export type SystemRenamerState = ScreenData &
  LoadingActions &
  SelectionActions &
  DetailsActions &
  RuleListActions &
  DefaultsActions &
  RunActions &
  MacroActions;

export type SystemRenamerStore = StoreApi<SystemRenamerState>;

export function createSystemRenamerStore(): SystemRenamerStore {
  return createStore<SystemRenamerState>()((set, get) => ({
    ...initialData(),
    ...loadingSlice(set, get),
    ...selectionSlice(set, get),
    ...detailsSlice(set, get),
    ...ruleListSlice(set, get),
    ...defaultsSlice(set, get),
    ...runSlice(set, get),
    ...macroSlice(set, get),
  }));
}

export function useScreen<T>(store: SystemRenamerStore, selector: (s: SystemRenamerState) => T): T {
  return useStore(store, selector);
}
