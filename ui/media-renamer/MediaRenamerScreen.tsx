// MediaRenamerScreen: the tab `media_renamer`. The list of photos and videos
// (step "1"), the name template with its saved templates and the Rename
// button (step "2"), and the details panel, side by side. The screen's state
// lives in a store made for this showing (createMediaRenamerStore).
//
// Test ids: screen-media_renamer, error-banner, load-overlay, plus those of
// FileList, TemplatePanel, DetailsPanel; the dialogs' own (rename-summary,
// save-macro-dialog, confirm-dialog).

import { useEffect, useState } from "react";
import { ConfirmDialog } from "../shared/ConfirmDialog";
import { RenameSummary } from "../shared/RenameSummary";
import { SaveMacroDialog } from "../shared/SaveMacroDialog";
import { pageSettingsStore } from "../shared/settings";
import { RedBanner } from "../shared/RedBanner";
import { DetailsPanel } from "./DetailsPanel";
import { FileList } from "./FileList";
import { deleteAllMessage, deleteMacroMessage } from "../shared/macroQuestions";
import { replaceMessage } from "./macros";
import { followRenameProgress } from "./run";
import { createMediaRenamerStore, useMedia, type MediaStore } from "./screenStore";
import { mediaRenamerWorkingSet } from "./store";
import { TemplatePanel } from "./TemplatePanel";

/** Keeps the working set, the settings-fed recursion and the progress events in step with the screen. */
function useScreenLinks(store: MediaStore) {
  const storedRecursive = pageSettingsStore((s) => s.settings?.folder_load_recursive);
  const hasContent = useMedia(store, (s) => s.rows.length > 0 || s.sessionId !== null);

  useEffect(() => {
    void store.getState().fetchCatalog();
    void store.getState().fetchMacros();
    mediaRenamerWorkingSet.getState().registerClearCallback(() => store.getState().clearAll());
    const stopProgress = followRenameProgress(store);
    return () => {
      stopProgress();
      store.reader.clear();
      mediaRenamerWorkingSet.getState().registerClearCallback(null);
    };
  }, [store]);

  useEffect(() => store.setState({ folderScanRecursive: storedRecursive ?? true }), [store, storedRecursive]);
  useEffect(() => mediaRenamerWorkingSet.getState().setHasContent(hasContent), [hasContent]);
}

function Dialogs({ store }: { store: MediaStore }) {
  const summary = useMedia(store, (s) => s.summary);
  const numbered = useMedia(store, (s) => s.numberedCount);
  const saveOpen = useMedia(store, (s) => s.saveMacroOpen);
  const deleting = useMedia(store, (s) => s.deletingMacro);
  const deletingAll = useMedia(store, (s) => s.deletingAllMacros);
  const macroCount = useMedia(store, (s) => s.macros.length);
  const replacing = useMedia(store, (s) => s.replacingMacro);
  const actions = store.getState();
  return (
    <>
      {summary && (
        <RenameSummary summary={summary} title="Photo rename completed" numbered={numbered} onClose={(reload) => void actions.closeSummary(reload)} />
      )}
      <SaveMacroDialog
        title="Save template"
        fieldLabel="Template name"
        placeholder="e.g. Date and camera"
        open={saveOpen}
        onClose={() => actions.openSaveMacro(false)}
        onSave={actions.saveMacro}
      />
      <ConfirmDialog
        open={replacing !== null}
        title="Replace template?"
        message={replacing ? replaceMessage(replacing.name) : ""}
        confirmLabel="Replace"
        cancelLabel="Cancel"
        onConfirm={() => actions.answerReplace(true)}
        onCancel={() => actions.answerReplace(false)}
      />
      <ConfirmDialog
        open={deleting !== null}
        title="Delete macro?"
        message={deleting ? deleteMacroMessage(deleting.name) : ""}
        confirmLabel="Delete"
        cancelLabel="Cancel"
        onConfirm={() => void actions.confirmDeleteMacro()}
        onCancel={() => actions.askDeleteMacro(null)}
      />
      <ConfirmDialog
        open={deletingAll}
        title="Delete all macros?"
        message={deleteAllMessage(macroCount)}
        confirmLabel="Delete all"
        cancelLabel="Cancel"
        onConfirm={() => void actions.confirmDeleteAllMacros()}
        onCancel={() => actions.askDeleteAllMacros(false)}
      />
    </>
  );
}

export function MediaRenamerScreen() {
  const [store] = useState(createMediaRenamerStore);
  useScreenLinks(store);
  const listingFontSize = pageSettingsStore((s) => s.settings?.listing_font_size);
  const errorBanner = useMedia(store, (s) => s.errorBanner);
  const loading = useMedia(store, (s) => s.loading);

  return (
    <div className="relative flex h-full min-h-0 flex-col gap-2" data-testid="screen-media_renamer">
      {errorBanner && <RedBanner testId="error-banner">{errorBanner}</RedBanner>}
      <div className="flex min-h-0 flex-1 gap-3">
        <FileList store={store} listingFontSize={listingFontSize} />
        <TemplatePanel store={store} />
        <DetailsPanel store={store} />
      </div>
      {loading && (
        <div
          className="absolute inset-0 z-40 flex flex-col items-center justify-center gap-3 rounded-xl bg-white/80 text-center dark:bg-slate-900/80"
          data-testid="load-overlay"
        >
          <div className="h-8 w-8 animate-spin rounded-full border-4 border-slate-300 border-t-brand" aria-hidden="true" />
          <p className="m-0 text-base font-semibold text-slate-900 dark:text-slate-100">
            {loading === "files" ? "Adding selected files…" : "Scanning the folder…"}
          </p>
        </div>
      )}
      <Dialogs store={store} />
    </div>
  );
}
