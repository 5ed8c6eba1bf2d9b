// The window's minimise, maximise/restore and close buttons, which ask the
// host through the bridge's window operations.

import type { ReactNode } from "react";
import { windowOps } from "../shared/bridge";

const BASE =
  "flex h-7 w-7 items-center justify-center rounded-md text-slate-500 transition-colors hover:bg-slate-900/10 hover:text-slate-800 dark:text-slate-400 dark:hover:bg-white/10 dark:hover:text-slate-100";

function Glyph({ children }: { children: ReactNode }) {
  return (
    <svg viewBox="0 0 16 16" className="h-3.5 w-3.5" fill="none" stroke="currentColor" strokeWidth={1.5} strokeLinecap="round" strokeLinejoin="round" aria-hidden>
      {children}
    </svg>
  );
}

// The frame waits for none of these and reports none of their failures.
const ignore = () => {};

export function WindowButtons() {
  return (
    <div className="flex shrink-0 items-center gap-1" data-drag-region="false">
      <button type="button" className={BASE} title="Minimize" aria-label="Minimize" data-drag-region="false" data-testid="window-minimize" onClick={() => windowOps.minimize().catch(ignore)}>
        <Glyph>
          <path d="M3.5 8h9" />
        </Glyph>
      </button>
      <button type="button" className={BASE} title="Maximize / Restore" aria-label="Maximize" data-drag-region="false" data-testid="window-maximize" onClick={() => windowOps.toggleMaximize().catch(ignore)}>
        <Glyph>
          <path d="M9.5 2.5h4v4M13.5 2.5 9.5 6.5M6.5 13.5h-4v-4M2.5 13.5l4-4M2.5 6.5v-4h4M2.5 2.5l4 4M13.5 9.5v4h-4M13.5 13.5l-4-4" />
        </Glyph>
      </button>
      <button
        type="button"
        className={`${BASE} hover:!bg-red-500 hover:!text-white dark:hover:!bg-red-500`}
        title="Close"
        aria-label="Close"
        data-drag-region="false"
        data-testid="window-close"
        onClick={() => windowOps.close().catch(ignore)}
      >
        <Glyph>
          <path d="M4 4l8 8M12 4l-8 8" />
        </Glyph>
      </button>
    </div>
  );
}
