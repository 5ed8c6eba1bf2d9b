// A button of a list's load row ("+ Add Files", "+ Add Folder", ...).

import type { ReactNode } from "react";

const LOAD_BUTTON =
  "inline-flex items-center gap-1.5 rounded-lg border border-slate-300 bg-white px-3 py-1.5 text-sm font-medium text-slate-800 enabled:hover:bg-slate-50 disabled:opacity-50 dark:border-slate-600 dark:bg-slate-800 dark:text-slate-100 dark:enabled:hover:bg-slate-700";

export interface LoadButtonProps {
  disabled: boolean;
  onClick: () => void;
  testId: string;
  title?: string;
  children: ReactNode;
}

export function LoadButton({ disabled, onClick, testId, title, children }: LoadButtonProps) {
  return (
    <button type="button" className={LOAD_BUTTON} disabled={disabled} title={title} onClick={onClick} data-testid={testId}>
      {children}
    </button>
  );
}
