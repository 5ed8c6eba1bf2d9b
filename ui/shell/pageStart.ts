// What the page does to the document once at start (main.tsx), and the
// first frame the shell waits for before it mounts a screen.
import { useEffect, useState } from "react";

/** Cancels the web view's own context menu everywhere in the page. */
export function blockContextMenu(target: Document = document): void {
  target.addEventListener("contextmenu", (event) => event.preventDefault());
}

/**
 * False until the page's first frame has been drawn, then true. The frame
 * (title bar, footer) paints first; what only follows it, the active
 * screen's first render (the costliest part of the page's start), waits
 * for the frame after, so the window shows its frame as early as it can.
 */
export function useFirstFrameDrawn(): boolean {
  const [drawn, setDrawn] = useState(false);
  useEffect(() => {
    if (typeof requestAnimationFrame !== "function") {
      setDrawn(true);
      return;
    }
    let timer: ReturnType<typeof setTimeout> | undefined;
    // The animation frame comes before the paint; the task after it, after.
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => setDrawn(true), 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      if (timer !== undefined) clearTimeout(timer);
    };
  }, []);
  return drawn;
}
