// A rename run of the System Renamer and what the screen loads again once
// its summary dialog is closed.
//
//   await runRename(store.getState, store.setState, call);   // "Rename"
//   await closeSummary(store.getState, store.setState, call, reloadSuccesses);
//
// Both modes run the rows of the run's plan (plan.ts) with the preview's
// names, so the batch numbers the names held on disk as the grid showed:
// index mode plans the whole session (less the unchecked paths) afresh,
// list mode runs the plan on show (or makes it when the preview is off). Both rename and record the batch through the shared run
// (shared/renameRun.ts): the summary opens once the history log has
// answered, and says so when it did not record the run. `runProgress` is set from the start of a run to its end, however
// it ends; the progress events only move it while it is set.

import { errorText } from "../shared/bridge";
import { call, type CallFn } from "../shared/commands";
import type { OperationType } from "../shared/operationTypes";
import { followRenameProgress as followProgress, progressOfPayload, renameAndRecord, type RunProgress } from "../shared/renameRun";
import { newSessionId, readSessionPage, writeSessionPaths } from "../shared/indexSession";
import { rowKindOf, rowsOf, withPaths } from "./listing";
import { LIST_MODE_CAP } from "../shared/listCap";
import { PAGE_SIZE } from "../shared/paging";
import { placePlan, planOrders, planWarns, previewPlan, runPositions, shownRows, type PlanInputs, type RunPlan } from "./plan";
import { NOTHING_SELECTED, TRIM_BANNER, TRIM_WARNING, hasSessionToRun, unchangedRows } from "./preview";
import { ruleChainOf } from "./rules";
import { selectedPositions } from "./selection";
import { noFocus, sessionReset, type LoadingActions } from "./loading";
import type { ScreenData } from "./state";
import type { GetState, SetState, Slice } from "../shared/storeSlices";
import type { SessionKind } from "../shared/indexSession";

type RunScreen = ScreenData & Pick<LoadingActions, "clearRules">;
type Get = GetState<RunScreen>;
type Put = SetState<RunScreen>;

export const HISTORY_OPERATION: OperationType = "rename";

// The batch has answered, so every item is handled: the bar shows it even
// when the last progress events were still waiting for a frame.
const allDone = (n: number): RunProgress => ({ current: n, total: n });

/**
 * What a run works from, taken when "Rename" is pressed and before any
 * await: "Clear List", a page change or an edited rule while the run is
 * under way do not change what it renames.
 */
type RunInputs = Pick<
  ScreenData,
  | "sessionId"
  | "sessionKind"
  | "totalCount"
  | "deselectedPaths"
  | "appliedRules"
  | "collisionStrategy"
  | "listRows"
  | "previewRows"
  | "previewActive"
  | "previewFailure"
  | "plan"
>;

const planInputs = (s: RunInputs): PlanInputs => ({ ...s, selectedPositions: selectedPositions(s), ruleChain: ruleChainOf(s.appliedRules) });

/** The plan's orders, its names placed on disk first when they are not yet. */
async function placedOrders(plan: RunPlan, strategy: RunInputs["collisionStrategy"]) {
  const placed = plan.placed ?? (await placePlan(plan, strategy, () => true));
  return planOrders({ ...plan, placed }, strategy);
}

async function runSession(s: RunInputs, set: Put, call: CallFn): Promise<void> {
  const kind = s.sessionKind!;
  set({ runProgress: { current: 0, total: s.totalCount! } });
  const plan = await previewPlan(planInputs(s), call);
  if (runPositions(plan).length === 0) {
    set({ errorBanner: NOTHING_SELECTED });
    return;
  }
  set({ runProgress: { current: 0, total: runPositions(plan).length } });
  if (planWarns(plan, TRIM_WARNING)) {
    set({ errorBanner: TRIM_BANNER });
    return;
  }
  const orders = await placedOrders(plan, s.collisionStrategy);
  if (orders.length === 0) return;
  const { pending } = await renameAndRecord(call, HISTORY_OPERATION, orders, s.collisionStrategy, (results) =>
    set({ runProgress: allDone(results.length) }),
  );
  set({ pendingSummary: { ...pending, indexedMode: true, indexKindAtRun: kind, uncheckedByRun: [] } });
}

async function runList(s: RunInputs, set: Put, call: CallFn): Promise<void> {
  // The live preview failed for what is shown (a rule's error such as an
  // illegal character): the grid shows the current names, and the run
  // stops with that error as index mode does.
  if (s.previewActive && s.previewFailure !== null) {
    set({ errorBanner: s.previewFailure });
    return;
  }
  // The plan on show, or (the preview off, or its reply not in yet) the same made now.
  let plan = s.previewActive ? s.plan : null;
  if (!plan) {
    plan = await previewPlan(planInputs(s), call);
    set({ previewRows: shownRows(plan, s.listRows), previewActive: true });
  }
  if (planWarns(plan, TRIM_WARNING)) {
    set({ errorBanner: TRIM_BANNER });
    return;
  }
  const orders = await placedOrders(plan, s.collisionStrategy);
  if (orders.length === 0) return;
  set({ runProgress: { current: 0, total: orders.length } });
  const { results, pending } = await renameAndRecord(call, HISTORY_OPERATION, orders, s.collisionStrategy, (done) =>
    set({ runProgress: allDone(done.length) }),
  );
  const renamed = new Set(results.filter((r) => r.status === "success").map((r) => r.original_path));
  // The rows left (failed or skipped) show unchecked; the summary keeps
  // which of them the user had left checked, for a reload to check again.
  set((now) => {
    const listRows = now.listRows.filter((r) => !renamed.has(r.path));
    const unchecked = listRows.map((r) => r.path).filter((p) => !now.deselectedPaths.has(p));
    return {
      listRows,
      previewRows: now.previewRows.filter((r) => !renamed.has(r.original_path)),
      deselectedPaths: withPaths(now.deselectedPaths, unchecked, true),
      ...(now.focusedPath !== null && renamed.has(now.focusedPath) ? noFocus() : {}),
      pendingSummary: { ...pending, indexedMode: false, indexKindAtRun: null, uncheckedByRun: unchecked },
    };
  });
}

/** "Rename": the run in the screen's mode. A failing step ends it with its text in the banner. */
export async function runRename(get: Get, set: Put, call: CallFn): Promise<void> {
  const pressed: RunInputs = get();
  set({ errorBanner: null });
  try {
    if (hasSessionToRun(pressed)) await runSession(pressed, set, call);
    else await runList(pressed, set, call);
  } catch (reason) {
    set({ errorBanner: errorText(reason) });
  } finally {
    set({ runProgress: null });
  }
}

/** The progress bar follows an event only while a run is in progress. */
export function progressFromEvent(now: RunProgress | null, payload: unknown): RunProgress | null {
  if (now === null) return now;
  return progressOfPayload(payload) ?? now;
}

/**
 * Listens to "rename-progress" until the returned function is called, also
 * when that happens before the listening has been set up; the bar is drawn
 * once a frame (see shared/progressEvents.ts).
 */
export function followRenameProgress(set: Put): () => void {
  return followProgress((current, total) => set((s) => ({ runProgress: s.runProgress === null ? null : { current, total } })));
}

// ---------------------------------------------------------------------------
// After the summary dialog


const EMPTY_LIST: Partial<ScreenData> = { listRows: [], previewRows: [], ...noFocus() };

/** The renamed items as the first page of a new session of `kind`; the paths of `recheck` are checked again. */
async function openReloadSession(get: Get, set: Put, call: CallFn, kind: SessionKind, targets: string[], recheck: string[]): Promise<void> {
  const sessionId = newSessionId();
  const opened =
    kind === "files"
      ? await writeSessionPaths(sessionId, "files", targets)
      : await call("scan_folders_to_index", { input: { sessionId, folderPaths: targets, recursive: get().folderScanRecursive } });
  set({ sessionId: opened.sessionId, sessionKind: kind, totalCount: opened.totalFiles, pageIndex: 0 });
  const page = await readSessionPage(opened.sessionId, kind, 0, PAGE_SIZE);
  const rows = rowsOf(page?.items, rowKindOf(kind));
  set((now) => ({
    listRows: rows,
    previewRows: unchangedRows(rows),
    deselectedPaths: withPaths(now.deselectedPaths, recheck, false),
    infoNote: null,
    ...noFocus(),
  }));
}

async function reloadListMode(get: Get, set: Put, call: CallFn, targets: string[], recheck: string[]): Promise<void> {
  if (targets.length > PAGE_SIZE) {
    await openReloadSession(get, set, call, "files", targets, recheck);
    return;
  }
  const reply = await call("list_files_from_paths", { paths: targets });
  const s = get();
  const listed = new Set(s.listRows.map((r) => r.path));
  const fresh = rowsOf(reply, "file").filter((r) => !listed.has(r.path));
  const taken = fresh.slice(0, Math.max(0, LIST_MODE_CAP - s.listRows.length));
  const rows = [...taken, ...s.listRows];
  const capped = taken.length < fresh.length || rows.length >= LIST_MODE_CAP;
  set({
    listRows: rows,
    previewRows: unchangedRows(rows),
    deselectedPaths: withPaths(s.deselectedPaths, recheck, false),
    ...(capped ? { infoNote: `Reloaded ${taken.length} item(s) (list cap ${LIST_MODE_CAP}).` } : {}),
  });
}

/** The summary dialog's "OK" or backdrop: what the screen holds afterwards. */
export async function closeSummary(get: Get, set: Put, call: CallFn, reloadSuccesses: boolean): Promise<void> {
  const pending = get().pendingSummary;
  set({ pendingSummary: null });
  if (!pending) return;
  const targets = pending.successTargets;
  const reload = reloadSuccesses && targets.length > 0;
  if (pending.indexedMode) {
    if (reload) {
      try {
        await openReloadSession(get, set, call, pending.indexKindAtRun === "files" ? "files" : "folders", targets, pending.uncheckedByRun);
      } catch (reason) {
        set({ errorBanner: errorText(reason), ...sessionReset(), ...EMPTY_LIST });
      }
    } else {
      set({ ...sessionReset(), ...EMPTY_LIST });
    }
  } else if (reload) {
    try {
      await reloadListMode(get, set, call, targets, pending.uncheckedByRun);
    } catch (reason) {
      set({ errorBanner: errorText(reason) });
    }
  }
  if (pending.summary.successCount > 0) get().clearRules();
}

// ---------------------------------------------------------------------------
// The screen's side

export interface RunActions {
  /** The "Rename" button. */
  rename: () => Promise<void>;
  /** The summary dialog's "OK" or backdrop. */
  closeSummary: (reloadSuccesses: boolean) => Promise<void>;
  /** An entry of "Name Collision Rule". */
  chooseStrategy: (value: ScreenData["collisionStrategy"]) => void;
}

export const runSlice: Slice<RunScreen & RunActions, RunActions> = (set, get) => ({
  rename: () => runRename(get, set, call),
  closeSummary: (reloadSuccesses) => closeSummary(get, set, call, reloadSuccesses),
  chooseStrategy: (value) => set({ collisionStrategy: value, ...(get().listRows.length > 0 ? { previewActive: true } : {}) }),
});
