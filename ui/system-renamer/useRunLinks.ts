// What keeps the run side of the screen in step with its inputs while it is
// shown: the live preview makes the run's plan again whenever one of its
// inputs changes (a newer request voids every older reply), the grid shows
// the shown rows from the plan (a page flip in index mode changes the rows,
// not the plan), and the progress events are heard from opening to closing.

import { useEffect, useRef } from "react";
import { call } from "../shared/commands";
import { PAGE_SIZE } from "../shared/paging";
import { shownRows } from "./plan";
import { samePreviewRows, startLivePreview } from "./preview";
import { ruleChainOf } from "./rules";
import { followRenameProgress } from "./run";
import { selectedPositions } from "./selection";
import { useScreen, type SystemRenamerStore } from "./screenStore";

export function useRunLinks(store: SystemRenamerStore): void {
  useEffect(() => followRenameProgress(store.setState), [store]);

  const listRows = useScreen(store, (s) => s.listRows);
  const chainText = useScreen(store, (s) => JSON.stringify(ruleChainOf(s.appliedRules)));
  const sessionId = useScreen(store, (s) => s.sessionId);
  const sessionKind = useScreen(store, (s) => s.sessionKind);
  const totalCount = useScreen(store, (s) => s.totalCount);
  const deselectedPaths = useScreen(store, (s) => s.deselectedPaths);
  const collisionStrategy = useScreen(store, (s) => s.collisionStrategy);
  const previewActive = useScreen(store, (s) => s.previewActive);
  const running = useScreen(store, (s) => s.runProgress !== null);
  const ticked = useScreen(store, selectedPositions);
  const plan = useScreen(store, (s) => s.plan);
  const pageIndex = useScreen(store, (s) => s.pageIndex);
  const generation = useRef(0);
  // Index mode plans the whole session: the shown page and its ticks are no
  // input of the plan (the unticked paths are); list mode plans the rows.
  const indexMode = sessionId !== null;
  const rowsInput = indexMode ? null : listRows;
  const ticksInput = indexMode ? null : ticked;
  const empty = listRows.length === 0;

  useEffect(() => {
    const mine = ++generation.current;
    const s = store.getState();
    if (s.listRows.length === 0 && s.previewActive) store.setState({ previewActive: false });
    if (s.previewFailure !== null) store.setState({ previewFailure: null });
    void startLivePreview(
      {
        listRows: s.listRows,
        selectedPositions: selectedPositions(s),
        sessionId,
        sessionKind,
        deselectedPaths,
        ruleChain: JSON.parse(chainText),
        collisionStrategy,
        previewActive: s.listRows.length > 0 && previewActive,
        running,
      },
      call,
      (next) => store.setState({ plan: next }),
      () => generation.current === mine,
      (failure) => store.setState({ previewFailure: failure }),
    );
  }, [store, empty, rowsInput, ticksInput, chainText, sessionId, sessionKind, totalCount, deselectedPaths, collisionStrategy, previewActive, running]);

  useEffect(() => {
    if (store.getState().runProgress !== null) return;
    const rows = shownRows(plan, listRows, indexMode ? pageIndex * PAGE_SIZE : 0);
    if (!samePreviewRows(store.getState().previewRows, rows)) store.setState({ previewRows: rows });
  }, [store, plan, listRows, indexMode, pageIndex, running]);

  useEffect(() => () => void ++generation.current, []);
}
