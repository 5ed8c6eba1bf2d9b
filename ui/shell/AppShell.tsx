import { pageSettingsStore } from "./stores";
import { isDarkShown, useDarkClass, useSystemPrefersDark } from "./theme";

/** The page's frame (first cut: the theme rule and the stored theme). */
export function AppShell() {
  const settings = pageSettingsStore((s) => s.settings);
  const systemPrefersDark = useSystemPrefersDark(settings?.theme);
  useDarkClass(isDarkShown(settings, systemPrefersDark));
  return (
    <div className="flex h-screen flex-col bg-slate-50 text-slate-900 dark:bg-slate-900 dark:text-slate-100">
      <div className="glass h-12 px-3 text-sm font-semibold leading-[48px]">Tessaly</div>
      <main className="flex-1 p-4 text-sm">Theme: {settings ? settings.theme : "…"}</main>
    </div>
  );
}
