// One row of a screen's file list: the grid line (sky blue when focused), a
// click focuses its path, and the check box cell first, whose clicks stay
// in the cell.
//
// Data attributes: data-testid (given), data-path, data-focused.

import type { CSSProperties, ReactNode } from "react";

export interface ListRowProps {
  path: string;
  /** The file name the check box's label names. */
  name: string;
  focused: boolean;
  checked: boolean;
  disabled?: boolean;
  /** Extra classes of the line, e.g. its text size. */
  textClass?: string;
  style: CSSProperties;
  testId: string;
  checkTestId: string;
  onFocus: () => void;
  onToggle: () => void;
  children: ReactNode;
}

export function ListRow({ path, name, focused, checked, disabled, textClass, style, testId, checkTestId, onFocus, onToggle, children }: ListRowProps) {
  return (
    <div
      className={`grid h-full cursor-default items-center ${textClass ? `${textClass} ` : ""}border-b border-slate-100 text-slate-800 dark:border-slate-800 dark:text-slate-200 ${
        focused ? "bg-sky-200/70 dark:bg-sky-800/60" : "hover:bg-slate-50 dark:hover:bg-slate-800/60"
      }`}
      style={style}
      onClick={onFocus}
      data-testid={testId}
      data-path={path}
      data-focused={focused}
    >
      <div className="flex justify-center" onClick={(e) => e.stopPropagation()}>
        <input type="checkbox" checked={checked} disabled={disabled} onChange={onToggle} aria-label={`Select ${name}`} data-testid={checkTestId} />
      </div>
      {children}
    </div>
  );
}
