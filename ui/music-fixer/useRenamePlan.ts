import { useMemo } from "react";
import { renamePlan } from "./renameTemplate";
import { useMusicFixer, type MusicFixerStore } from "./store";

/** The new names of the listed rows for the current rename template. */
export function useRenamePlan(store: MusicFixerStore) {
  const tracks = useMusicFixer(store, (s) => s.tracks);
  const template = useMusicFixer(store, (s) => s.renameTemplate);
  return useMemo(() => renamePlan(tracks, template), [tracks, template]);
}
