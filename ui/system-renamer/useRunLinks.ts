// What keeps the run side of the screen in step with its inputs while it is
// shown: the live preview runs again whenever one of its inputs changes (a
// newer request voids every older reply), and the progress events are heard
// from opening to closing.

import { useEffect, useRef } from "react";
import { call } from "../shared/commands";
import { samePreviewRows, startLivePreview } from "./preview";
import { ruleChainOf } from "./rules";
import { followRenameProgress } from "./run";
import { useScreen, type SystemRenamerStore } from "./screenStore";

export function useRunLinks(store: SystemRenamerStore): void {
  useEffect(() => followRenameProgress(store.setState), [store]);

  const listRows = useScreen(store, (s) => s.listRows);
  const chainText = useScreen(store, (s) => JSON.stringify(ruleChainOf(s.appliedRules)));
  const sessionId = useScreen(store, (s) => s.sessionId);
  const pageIndex = useScreen(store, (s) => s.pageIndex);
  const collisionStrategy = useScreen(store, (s) => s.collisionStrategy);
  const previewActive = useScreen(store, (s) => s.previewActive);
  const running = useScreen(store, (s) => s.runProgress !== null);
  const selectedPositions = useScreen(store, (s) => s.selectedPositions);
  const generation = useRef(0);

  useEffect(() => {
    const mine = ++generation.current;
    if (listRows.length === 0 && store.getState().previewActive) store.setState({ previewActive: false });
    if (store.getState().previewFailure !== null) store.setState({ previewFailure: null });
    void startLivePreview(
      {
        listRows,
        ruleChain: JSON.parse(chainText),
        sessionId,
        pageIndex,
        collisionStrategy,
        previewActive: listRows.length > 0 && previewActive,
        running,
        selectedPositions,
      },
      call,
      (rows) => {
        if (!samePreviewRows(store.getState().previewRows, rows)) store.setState({ previewRows: rows });
      },
      () => generation.current === mine,
      (failure) => store.setState({ previewFailure: failure }),
    );
  }, [store, listRows, chainText, sessionId, pageIndex, collisionStrategy, previewActive, running, selectedPositions]);

  useEffect(() => () => void ++generation.current, []);
}
