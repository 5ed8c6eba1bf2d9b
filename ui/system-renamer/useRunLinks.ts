// What keeps the run side of the screen in step with its inputs while it is
// shown: the collision strategy follows the stored default, the live preview
// runs again whenever one of its inputs changes (a newer request voids every
// older reply), and the progress events are heard from opening to closing.

import { useEffect, useRef } from "react";
import { useStore } from "zustand";
import type { StoreApi } from "zustand/vanilla";
import { call } from "../shared/commands";
import { pageSettingsStore } from "../shared/settings";
import { startLivePreview, strategyFromSettings } from "./preview";
import { followRenameProgress, ruleChainOf, type RunState } from "./run";

export function useRunLinks(store: StoreApi<RunState>): void {
  const storedStrategy = pageSettingsStore((s) => s.settings?.conflict_resolution_default);
  useEffect(() => store.setState({ collisionStrategy: strategyFromSettings(storedStrategy) }), [store, storedStrategy]);

  useEffect(() => followRenameProgress(store.setState), [store]);

  const listRows = useStore(store, (s) => s.listRows);
  const chainText = useStore(store, (s) => JSON.stringify(ruleChainOf(s.appliedRules)));
  const sessionId = useStore(store, (s) => s.sessionId);
  const pageIndex = useStore(store, (s) => s.pageIndex);
  const collisionStrategy = useStore(store, (s) => s.collisionStrategy);
  const previewActive = useStore(store, (s) => s.previewActive);
  const runProgress = useStore(store, (s) => s.runProgress);
  const selectedPositions = useStore(store, (s) => s.selectedPositions);
  const generation = useRef(0);

  useEffect(() => {
    const mine = ++generation.current;
    if (listRows.length === 0 && store.getState().previewActive) store.setState({ previewActive: false });
    void startLivePreview(
      {
        listRows,
        ruleChain: JSON.parse(chainText),
        sessionId,
        pageIndex,
        collisionStrategy,
        previewActive: listRows.length > 0 && previewActive,
        runProgress,
        selectedPositions,
      },
      call,
      (rows) => store.setState({ previewRows: rows }),
      () => generation.current === mine,
    );
  }, [store, listRows, chainText, sessionId, pageIndex, collisionStrategy, previewActive, runProgress, selectedPositions]);

  useEffect(() => () => void ++generation.current, []);
}
