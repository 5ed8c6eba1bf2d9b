// The one dialog overlay of the page, and the parts the small dialogs share.
//
//   <Overlay labelledBy="about-title" testId="about-dialog" onBackdrop={onClose}>
//     <div className="...card...">…</div>
//   </Overlay>
//
// The overlay covers the whole window (title bar included), centres its one
// child (the dialog's card) and calls `onBackdrop` only for a click on the
// dimmed backdrop itself; clicks inside the card never reach it. It handles
// no key. Layers: "shell" (the Settings, History and About dialogs, level 50),
// "guard" (the tab-switch question, 56) and "alert" (ConfirmDialog and
// AlertDialog, 70, above every other dialog).

import type { ReactNode } from "react";

export type OverlayLayer = "shell" | "guard" | "alert";

const LAYER_LOOK: Record<OverlayLayer, string> = {
  shell: "z-50 bg-black/40 p-4",
  guard: "z-[56] bg-black/50 p-4 backdrop-blur-[4px]",
  alert: "z-[70] bg-black/50 backdrop-blur-[4px]",
};

export interface OverlayProps {
  /** The id of the dialog's heading. */
  labelledBy: string;
  onBackdrop: () => void;
  layer?: OverlayLayer;
  testId?: string;
  children: ReactNode;
}

export function Overlay({ labelledBy, onBackdrop, layer = "shell", testId, children }: OverlayProps) {
  return (
    <div
      role="dialog"
      aria-modal="true"
      aria-labelledby={labelledBy}
      data-testid={testId}
      className={`fixed inset-0 flex items-center justify-center ${LAYER_LOOK[layer]}`}
      onClick={(e) => {
        if (e.target === e.currentTarget) onBackdrop();
      }}
    >
      {children}
    </div>
  );
}

/** The panel of ConfirmDialog and AlertDialog, on the "alert" layer. */
export function AlertOverlay({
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
    <Overlay labelledBy={labelledBy} onBackdrop={onBackdrop} layer="alert" testId={testId}>
      <div className="mx-4 w-full max-w-[28rem] rounded-xl border border-slate-200 bg-white p-5 shadow-[0_25px_50px_-12px_rgb(0_0_0/0.25)] dark:border-slate-700 dark:bg-slate-800">
        {children}
      </div>
    </Overlay>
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
