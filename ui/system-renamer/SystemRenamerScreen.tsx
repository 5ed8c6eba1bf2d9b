// SystemRenamerScreen: the tab `system_renamer`. Step "1" (files and the
// grid), step "2" (rules) and the details panel side by side. The screen's
// state lives in a store made for this showing; the components only read it
// and call its actions.
//
// Test ids: screen-system_renamer, error-banner, rules-area, plus those of
// FilesStep, Grid, RuleBuilder, MacroList, RenameStep (trim-banner among
// them), DetailsPanel, FolderScanDefaultsDialog, LoadOverlay and
// RenameSummary; the questions are ConfirmDialog's (confirm-dialog,
// -confirm, -cancel).

import { useEffect, useState } from "react";
import { ConfirmDialog } from "../shared/ConfirmDialog";
import { RunSummary } from "../shared/RenameSummary";
import { pageSettingsStore } from "../shared/settings";
import { systemRenamerWorkingSet } from "./workingSet";
import { RedBanner } from "../shared/RedBanner";
import { StepHeading } from "../shared/StepHeading";
import { DetailsPanel } from "./DetailsPanel";
import { FilesStep } from "./FilesStep";
import { FolderScanDefaultsDialog } from "./FolderScanDefaultsDialog";
import { LoadOverlay } from "./LoadOverlay";
import { MacroList } from "./MacroList";
import { RenameStep, TrimBanner } from "./RenameStep";
import { RuleBuilder } from "./RuleBuilder";
import { switchMessage } from "./listing";
import { trimLengthMessage } from "./rules";
import { createSystemRenamerStore, useScreen, type SystemRenamerStore } from "./screenStore";
import { useRunLinks } from "./useRunLinks";
import { collisionStrategyOf } from "./state";

/** Keeps the working-set store and the settings-fed fields in step with the screen. */
function useScreenLinks(store: SystemRenamerStore) {
  const storedRecursive = pageSettingsStore((s) => s.settings?.folder_load_recursive);
  const storedConflict = pageSettingsStore((s) => s.settings?.conflict_resolution_default);
  const rowCount = useScreen(store, (s) => s.listRows.length);
  const renaming = useScreen(store, (s) => s.runProgress !== null);

  useEffect(() => {
    void store.getState().fetchCatalog();
    void store.getState().loadMacros();
    const workingSet = systemRenamerWorkingSet.getState();
    workingSet.registerClearCallback(() => store.getState().clearList());
    return () => systemRenamerWorkingSet.getState().registerClearCallback(null);
  }, [store]);

  useEffect(() => {
    store.setState({ folderScanRecursive: storedRecursive ?? true });
  }, [store, storedRecursive]);

  useEffect(() => {
    store.setState({ collisionStrategy: collisionStrategyOf(storedConflict) });
  }, [store, storedConflict]);

  useEffect(() => systemRenamerWorkingSet.getState().setHasContent(rowCount > 0), [rowCount]);
  useEffect(() => systemRenamerWorkingSet.getState().setIsRenaming(renaming), [renaming]);
}

function Questions({ store }: { store: SystemRenamerStore }) {
  const switchTarget = useScreen(store, (s) => s.switchTarget);
  const pendingTrim = useScreen(store, (s) => s.pendingTrim);
  const actions = store.getState();
  return (
    <>
      <ConfirmDialog
        open={switchTarget !== null}
        title="Switch working set?"
        message={switchTarget ? switchMessage(switchTarget) : ""}
        confirmLabel="Continue"
        cancelLabel="Cancel"
        onConfirm={() => actions.answerSwitch(true)}
        onCancel={() => actions.answerSwitch(false)}
      />
      <ConfirmDialog
        open={pendingTrim !== null}
        title="Trim length is too large"
        message={pendingTrim ? trimLengthMessage(pendingTrim.n, pendingTrim.m) : ""}
        confirmLabel="Add rule"
        cancelLabel="Cancel"
        onConfirm={() => actions.answerTrim(true)}
        onCancel={() => actions.answerTrim(false)}
      />
    </>
  );
}

export function SystemRenamerScreen() {
  const [store] = useState(createSystemRenamerStore);
  useScreenLinks(store);
  useRunLinks(store);
  const listingFontSize = pageSettingsStore((s) => s.settings?.listing_font_size);
  const errorBanner = useScreen(store, (s) => s.errorBanner);
  const loadingKind = useScreen(store, (s) => s.loadingKind);
  const appliedRules = useScreen(store, (s) => s.appliedRules);
  const resetSignal = useScreen(store, (s) => s.ruleResetCounter);
  const running = useScreen(store, (s) => s.runProgress !== null);
  const savedMacros = useScreen(store, (s) => s.savedMacros);
  const pendingSummary = useScreen(store, (s) => s.pendingSummary);
  const actions = store.getState();

  return (
    <div className="relative flex h-full min-h-0 flex-col gap-2" data-testid="screen-system_renamer">
      {errorBanner && <RedBanner testId="error-banner">{errorBanner}</RedBanner>}
      <TrimBanner store={store} />
      <div className="flex min-h-0 flex-1 gap-3">
        <FilesStep store={store} listingFontSize={listingFontSize} />
        {/* The rules scroll; step 3 stays in sight under them. */}
        <section className="flex min-h-0 min-w-[15rem] flex-1 flex-col gap-3 rounded-xl border border-slate-200 bg-white p-3 dark:border-slate-700 dark:bg-slate-900">
          <div className="-mx-3 -mt-3 flex min-h-0 flex-1 flex-col gap-3 overflow-y-auto px-3 pt-3" data-testid="rules-scroll">
            <StepHeading step="2">Rules</StepHeading>
            <div
              className={`flex flex-col gap-3 ${running ? "pointer-events-none" : ""}`}
              aria-disabled={running}
              data-testid="rules-area"
            >
              <RuleBuilder
                appliedRules={appliedRules}
                onAddRule={actions.addRule}
                onRemoveRule={actions.removeRule}
                disabled={running}
                resetSignal={resetSignal}
              />
              <MacroList macros={savedMacros} disabled={running} actions={actions} />
            </div>
          </div>
          <RenameStep store={store} />
        </section>
        <DetailsPanel store={store} />
      </div>
      <LoadOverlay loadingKind={loadingKind} />
      <FolderScanDefaultsDialog store={store} />
      <Questions store={store} />
      {pendingSummary && <RunSummary pending={pendingSummary} countNumbered onClose={(reload) => void actions.closeSummary(reload)} />}
    </div>
  );
}
