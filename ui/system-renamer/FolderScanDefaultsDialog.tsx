// The folder-scan defaults dialog, opened by "File load settings".
//
// Test ids: defaults-dialog (the backdrop), defaults-custom-text, defaults-cancel, defaults-save.

import { FILLED_BUTTON, OUTLINED_BUTTON, Overlay } from "../shared/Overlay";
import { FolderLoadOptions } from "./FolderLoadOptions";
import { useScreen, type SystemRenamerStore } from "./screenStore";

export function FolderScanDefaultsDialog({ store }: { store: SystemRenamerStore }) {
  const draft = useScreen(store, (s) => s.defaultsDraft);
  const catalog = useScreen(store, (s) => s.extensionCatalog);
  if (!draft) return null;
  const actions = store.getState();
  return (
    <Overlay labelledBy="defaults-title" onBackdrop={actions.closeDefaults} testId="defaults-dialog">
      <div className=" w-full max-w-[32rem] rounded-xl border border-slate-200 bg-white p-5 shadow-xl dark:border-slate-700 dark:bg-slate-800">
        <h3 id="defaults-title" className="mb-2 mt-0 text-lg font-semibold text-slate-900 dark:text-slate-100">
          Folder scan defaults
        </h3>
        <p className="mb-4 mt-0 text-sm text-slate-700 dark:text-slate-300">
          Stored defaults for <strong>folder file scans</strong> (recursive scope, file-type filters, and custom
          extensions). Used by features that import files from directories; change here anytime.
        </p>
        <FolderLoadOptions
          recursive={draft.recursive}
          onRecursiveChange={actions.setDraftRecursive}
          categories={draft.categories}
          onToggleCategory={actions.toggleDraftCategory}
          customExtPick={draft.customExtensions}
          onToggleCustomExt={actions.toggleDraftExtension}
          extCatalog={catalog}
        />
        <label className="mt-3 block">
          <span className="mb-1 block text-xs font-medium text-slate-600 dark:text-slate-300">
            Custom extensions (comma-separated)
          </span>
          <input
            type="text"
            placeholder="pdf, docx, md, txt"
            value={draft.customText}
            onChange={(e) => actions.setDraftCustomText(e.target.value)}
            className="w-full rounded-md border border-slate-300 bg-white px-2 py-1 text-sm text-slate-900 dark:border-slate-600 dark:bg-slate-900 dark:text-slate-100"
            data-testid="defaults-custom-text"
          />
          <span className="mt-1 block text-xs text-slate-500 dark:text-slate-400">
            Add extra extensions not covered by the type buttons. Example: psd, ai, eps
          </span>
        </label>
        <div className="mt-4 flex justify-end gap-2">
          <button type="button" className={OUTLINED_BUTTON} onClick={actions.closeDefaults} data-testid="defaults-cancel">
            Cancel
          </button>
          <button type="button" className={FILLED_BUTTON} onClick={() => void actions.saveDefaults()} data-testid="defaults-save">
            Save defaults
          </button>
        </div>
      </div>
    </Overlay>
  );
}
