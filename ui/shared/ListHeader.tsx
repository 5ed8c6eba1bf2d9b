// The header line of a screen's file list: the "Select all" check box, then
// the column titles given as children.

import type { CSSProperties, ReactNode } from "react";

export interface ListHeaderProps {
  checked: boolean;
  disabled?: boolean;
  /** Extra classes of the line, e.g. its text size. */
  className?: string;
  style: CSSProperties;
  checkTestId: string;
  onCheck: (checked: boolean) => void;
  children: ReactNode;
}

export function ListHeader({ checked, disabled, className, style, checkTestId, onCheck, children }: ListHeaderProps) {
  return (
    <div
      className={`grid items-center ${className ? `${className} ` : ""}border-b border-slate-200 bg-slate-50 py-1.5 font-semibold text-slate-700 dark:border-slate-700 dark:bg-slate-800 dark:text-slate-200`}
      style={style}
    >
      <div className="flex justify-center">
        <input type="checkbox" aria-label="Select all" checked={checked} disabled={disabled} onChange={(e) => onCheck(e.target.checked)} data-testid={checkTestId} />
      </div>
      {children}
    </div>
  );
}
