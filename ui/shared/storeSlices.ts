// The pieces every screen's store is made of: the zustand setter and getter
// over the whole screen state, and a slice, the actions of one concern.
//
//   export const runSlice: Slice<ScreenData & RunActions, RunActions> = (set, get) => ({ ... });
//   createStore<State>()((set, get) => ({ ...initialData(), ...runSlice(set, get), ... }));
//
// A slice reaches the back end through commands.ts' `call` and the other
// slices' actions through `get()`. Only a collaborator made with the store
// itself (the Media Renamer's facts reader) is handed in: `runSlice(reader)(set, get)`.

import type { StoreApi } from "zustand";

export type SetState<S> = StoreApi<S>["setState"];
export type GetState<S> = StoreApi<S>["getState"];
/** A slice: the actions of one concern, over the whole screen state. */
export type Slice<S, A> = (set: SetState<S>, get: GetState<S>) => A;
