// The question asked before leaving a screen that holds files for another tab.

import { Overlay } from "../shared/Overlay";

interface SwitchTabDialogProps {
  open: boolean;
  onAnswer: (confirmed: boolean) => void;
}

/** Asks before leaving a screen that holds files. */
export function SwitchTabDialog({ open, onAnswer }: SwitchTabDialogProps) {
  if (!open) return null;
  return (
    <Overlay labelledBy="switch-tab-title" testId="switch-tab-dialog" layer="guard" onBackdrop={() => onAnswer(false)}>
      <div className="w-full max-w-[24rem] rounded-2xl border border-slate-200 bg-white p-5 shadow-xl dark:border-slate-700 dark:bg-slate-800">
        <div className="flex items-start gap-4">
          <div className="flex h-12 w-12 shrink-0 items-center justify-center rounded-full bg-amber-50 text-amber-600 dark:bg-amber-900/40 dark:text-amber-400">
            <svg viewBox="0 0 24 24" className="h-6 w-6" fill="none" stroke="currentColor" strokeWidth={2} strokeLinecap="round" strokeLinejoin="round" aria-hidden>
              <path d="M10.29 3.86 1.82 18a2 2 0 0 0 1.71 3h16.94a2 2 0 0 0 1.71-3L13.71 3.86a2 2 0 0 0-3.42 0z" />
              <path d="M12 9v4M12 17h.01" />
            </svg>
          </div>
          <div className="min-w-0">
            <h2 id="switch-tab-title" className="m-0 text-lg font-semibold text-slate-900 dark:text-slate-100">
              Switch tab?
            </h2>
            <p className="mb-0 mt-1 text-sm text-slate-600 dark:text-slate-300">
              You have files in the list. Clear and switch, or stay on this tab.
            </p>
          </div>
        </div>
        <div className="mt-5 flex justify-end gap-2">
          <button
            type="button"
            data-testid="switch-tab-stay"
            onClick={() => onAnswer(false)}
            className="rounded-lg bg-slate-100 px-4 py-2 text-sm font-medium text-slate-800 transition-colors hover:bg-slate-200 dark:bg-slate-700 dark:text-slate-100 dark:hover:bg-slate-600"
          >
            Stay
          </button>
          <button
            type="button"
            data-testid="switch-tab-confirm"
            onClick={() => onAnswer(true)}
            className="rounded-lg bg-amber-500 px-4 py-2 text-sm font-medium text-slate-900 transition-colors hover:bg-amber-400"
          >
            Clear and switch
          </button>
        </div>
      </div>
    </Overlay>
  );
}
