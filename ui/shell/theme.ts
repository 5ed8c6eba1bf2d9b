// The theme rule: which look the page shows for the stored theme and the
// system's live dark preference. The look is recorded only as the class
// "dark" on the html element.

import { useEffect, useState } from "react";
import type { AppSettings } from "../shared/records";

export const DARK_QUERY = "(prefers-color-scheme: dark)";

function darkQuery(): MediaQueryList | null {
  if (typeof window === "undefined" || typeof window.matchMedia !== "function") return null;
  return window.matchMedia(DARK_QUERY);
}

/** True when the page shows its dark look. */
export function isDarkShown(settings: AppSettings | null, systemPrefersDark: boolean): boolean {
  if (!settings) return false;
  return settings.theme === "dark" || (settings.theme === "system" && systemPrefersDark);
}

/**
 * The system's dark preference: read once at first draw, then followed live
 * while the theme is "system" (and kept as last seen otherwise).
 */
export function useSystemPrefersDark(theme: string | undefined): boolean {
  const [prefersDark, setPrefersDark] = useState(() => darkQuery()?.matches ?? false);
  const following = theme === "system";
  useEffect(() => {
    if (!following) return;
    const query = darkQuery();
    if (!query) return;
    setPrefersDark(query.matches);
    const onChange = () => setPrefersDark(query.matches);
    query.addEventListener("change", onChange);
    return () => query.removeEventListener("change", onChange);
  }, [following]);
  return prefersDark;
}

/** Sets or removes the class "dark" on the document root. */
export function useDarkClass(dark: boolean): void {
  useEffect(() => {
    document.documentElement.classList.toggle("dark", dark);
  }, [dark]);
}
