// The frame of a screen's details panel, the column at the right of each
// screen: 280 px wide when open, 28 px when closed, the width animated over
// 200 ms, with its toggle at the top. The screen supplies the content, which
// is drawn only while the panel is open, and owns the open flag (normally
// its entry of previewPanelStore, through useDetailsPanel):
//
//   const panel = useDetailsPanel("media_renamer");
//   <DetailsPanelFrame open={panel.open} onToggle={panel.toggle}>…</DetailsPanelFrame>
//
// Test ids: details-panel (with data-open), details-panel-toggle.

import type { ReactNode } from "react";

export const DETAILS_PANEL_OPEN_WIDTH = 280;
export const DETAILS_PANEL_CLOSED_WIDTH = 28;

export interface DetailsPanelFrameProps {
  open: boolean;
  onToggle: () => void;
  openWidth?: number;
  closedWidth?: number;
  className?: string;
  testId?: string;
  children?: ReactNode;
}

export function DetailsPanelFrame({
  open,
  onToggle,
  openWidth = DETAILS_PANEL_OPEN_WIDTH,
  closedWidth = DETAILS_PANEL_CLOSED_WIDTH,
  className = "",
  testId = "details-panel",
  children,
}: DetailsPanelFrameProps) {
  return (
    <aside
      data-testid={testId}
      data-open={open ? "true" : "false"}
      style={{ width: open ? openWidth : closedWidth }}
      className={`flex min-h-0 shrink-0 flex-col overflow-hidden rounded-xl border border-slate-200 bg-white/70 transition-[width] duration-200 dark:border-slate-700 dark:bg-slate-800/60 ${className}`}
    >
      <button
        type="button"
        data-testid={`${testId}-toggle`}
        title={open ? "Collapse preview" : "Expand preview"}
        onClick={onToggle}
        className={`flex shrink-0 items-center gap-1.5 text-xs font-medium text-slate-600 transition-colors hover:bg-slate-900/5 hover:text-slate-900 dark:text-slate-300 dark:hover:bg-white/10 dark:hover:text-white ${
          open ? "justify-between border-b border-slate-200 px-3 py-2 dark:border-slate-700" : "flex-1 flex-col justify-start py-3"
        }`}
      >
        {open ? (
          <>
            <span>Hide Preview</span>
            <span aria-hidden>▶</span>
          </>
        ) : (
          <>
            <span aria-hidden>◀</span>
            <span className="[writing-mode:vertical-rl]">Show Preview</span>
          </>
        )}
      </button>
      {open && <div className="min-h-0 flex-1 overflow-y-auto">{children}</div>}
    </aside>
  );
}
