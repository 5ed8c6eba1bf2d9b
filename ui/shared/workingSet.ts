// The working-set store a screen makes for itself with `createWorkingSet`:
// it tells the frame whether the screen holds work (the frame asks before
// leaving it), lets the frame clear it, and, with the run flag, whether a
// run is going (the frame locks every other tab meanwhile).
//
//   export const mediaRenamerWorkingSet = createWorkingSet();
//   export const systemRenamerWorkingSet = createWorkingSet({ runFlag: true });
//
// The screen writes `setHasContent`, `setIsRenaming` and registers its
// clear-all function when mounted (null when unmounted); the frame reads
// `hasContent` and `isRenaming` and calls `requestClear`.

import { create, type StoreApi, type UseBoundStore } from "zustand";

type ClearCallback = (() => void) | null;

export interface WorkingSetState {
  hasContent: boolean;
  setHasContent: (value: boolean) => void;
  clearCallback: ClearCallback;
  registerClearCallback: (callback: ClearCallback) => void;
  /** Calls the registered clear-all function, if any. */
  requestClear: () => void;
}

export interface RunningWorkingSetState extends WorkingSetState {
  isRenaming: boolean;
  setIsRenaming: (value: boolean) => void;
}

export type WorkingSet<S extends WorkingSetState = WorkingSetState> = UseBoundStore<StoreApi<S>>;

const everyWorkingSet: WorkingSet[] = [];

export function createWorkingSet(): WorkingSet;
export function createWorkingSet(options: { runFlag: true }): WorkingSet<RunningWorkingSetState>;
export function createWorkingSet(options: { runFlag?: boolean } = {}): WorkingSet {
  const store = create<RunningWorkingSetState | WorkingSetState>()((set, get) => ({
    hasContent: false,
    setHasContent: (value: boolean) => set({ hasContent: value }),
    clearCallback: null,
    registerClearCallback: (callback: ClearCallback) => set({ clearCallback: callback }),
    requestClear: () => get().clearCallback?.(),
    ...(options.runFlag
      ? { isRenaming: false, setIsRenaming: (value: boolean) => set({ isRenaming: value } as Partial<RunningWorkingSetState>) }
      : {}),
  }));
  everyWorkingSet.push(store);
  return store;
}

/** Whether the working set has a run flag and it is set. */
export function isRunning(state: WorkingSetState): boolean {
  return (state as Partial<RunningWorkingSetState>).isRenaming === true;
}

/** Puts every working set back to its first state (tests; a fresh page starts so). */
export function resetWorkingSets(): void {
  for (const store of everyWorkingSet) store.setState(store.getInitialState(), true);
}
