// The page's root component, mounted once by main.tsx.

import { useEffect, useRef } from "react";
import { AppShell } from "./shell/AppShell";
import { windowOps } from "./shared/bridge";
import { pageSettingsStore } from "./shared/settings";

/** The page's root: draws the frame at once and starts the page's two start-up actions. */
export function PageRoot() {
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    void pageSettingsStore.getState().load();
    // The window opens maximised already; the host refuses this request, and
    // any refusal is of no interest.
    windowOps.maximize().catch(() => {});
  }, []);
  return <AppShell />;
}
