// Pieces shared by ConfirmDialog and AlertDialog: the overlay and the panel.

import type { ReactNode } from "react";

export function ModalOverlay({
  labelledBy,
  onBackdrop,
  children,
  testId,
}: {
  labelledBy: string;
  onBackdrop: () => void;
  children: ReactNode;
  testId?: string;
}) {
  return (
    <div
      role="dialog"
      aria-modal="true"
      aria-labelledby={labelledBy}
      data-testid={testId}
      className="fixed inset-0 z-[70] flex items-center justify-center bg-black/50 backdrop-blur-[4px]"
      onClick={(e) => {
        if (e.target === e.currentTarget) onBackdrop();
      }}
    >
      <div
        className="mx-4 w-full max-w-[28rem] rounded-xl border border-slate-200 bg-white p-5 shadow-[0_25px_50px_-12px_rgb(0_0_0/0.25)] dark:border-slate-700 dark:bg-slate-800"
        onClick={(e) => e.stopPropagation()}
      >
        {children}
      </div>
    </div>
  );
}

export function DialogHeading({ id, children }: { id: string; children: ReactNode }) {
  return (
    <h3 id={id} className="mb-2 mt-0 text-lg font-semibold text-slate-900 dark:text-slate-100">
      {children}
    </h3>
  );
}

const BUTTON = "rounded-lg px-4 py-2 text-sm transition-colors";
export const FILLED_BUTTON = `${BUTTON} bg-brand font-medium text-slate-900 hover:bg-brand-dark`;
export const OUTLINED_BUTTON = `${BUTTON} border border-slate-300 bg-transparent text-slate-800 hover:bg-slate-100 dark:border-slate-600 dark:hover:bg-slate-700`;
