// AppShell: the page's one top-level component. It draws the title bar (drag
// region, tabs, window buttons), mounts the active tab's screen (from the
// page's second frame on: the frame paints first), draws the footer and owns
// the footer's dialogs and the update check. It knows the
// screens only through their descriptors (ui/screens.ts, rules in tabs.ts).
//
// Test ids, for the end-to-end suite that drives the real window:
//   title-bar                       the drag region (its own background)
//   tab-system_renamer | tab-media_renamer | tab-music_fixer
//   window-minimize | window-maximize | window-close
//   screen-system_renamer | screen-media_renamer | screen-music_fixer   (mounted screen)
//   footer-check-updates | footer-theme | footer-settings | footer-history | footer-about
//   switch-tab-dialog, switch-tab-stay, switch-tab-confirm
//   settings-dialog, settings-close, settings-theme-light|dark|system, settings-font-size,
//     settings-default-tab, settings-auto-check, settings-collision, settings-save,
//     settings-cancel, settings-saved
//   about-dialog, about-version, about-website, about-close
//   history-dialog and its parts (see history/HistoryDialog.tsx)
//   alert-dialog (the update dialog), alert-dialog-message, alert-dialog-ok, alert-dialog-secondary
//   confirm-dialog, confirm-dialog-confirm, confirm-dialog-cancel, confirm-dialog-extra

import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { appVersion } from "../shared/bridge";
import { AboutDialog } from "./AboutDialog";
import { Footer } from "./Footer";
import { HistoryDialog } from "../history/HistoryDialog";
import { useHistoryLog } from "../history/useHistoryLog";
import { SettingsDialog } from "./SettingsDialog";
import { pageSettingsStore } from "../shared/settings";
import type { AppSettings } from "../shared/records";
import { SwitchTabDialog } from "./SwitchTabDialog";
import { decideSwitch, FIRST_TAB, guardSnapshot, mapDefaultTab, screenFor, screenOf, useTabsLocked } from "./tabs";
import { useFirstFrameDrawn } from "./pageStart";
import { isDarkShown, useDarkClass, useSystemPrefersDark } from "./theme";
import { TitleBar } from "./TitleBar";
import { UpdateDialog } from "./UpdateDialog";
import { useUpdateCheck } from "./updateCheck";

export type OpenDialog = null | "settings" | "history" | "about";

interface PendingSwitch {
  from: string;
  to: string;
}

/**
 * Saves the current record with one field replaced. Skipped while no record is
 * loaded; nothing waits for it, and a failed save leaves the store as it was.
 */
function saveField(field: keyof AppSettings, value: unknown): void {
  const { settings, save } = pageSettingsStore.getState();
  if (!settings) return;
  save({ ...settings, [field]: value }).catch(() => {});
}

export function AppShell() {
  const settings = pageSettingsStore((s) => s.settings);
  const tabsLocked = useTabsLocked();

  const [activeTab, setActiveTab] = useState<string>(FIRST_TAB);
  const [openDialog, setOpenDialog] = useState<OpenDialog>(null);
  const [pendingSwitch, setPendingSwitch] = useState<PendingSwitch | null>(null);
  const [aboutVersion, setAboutVersion] = useState("");
  const frameDrawn = useFirstFrameDrawn();

  // Theme rule.
  const systemPrefersDark = useSystemPrefersDark(settings?.theme);
  const shownDark = isDarkShown(settings, systemPrefersDark);
  useDarkClass(shownDark);

  // Default-tab rule: each time the stored default_tab changes.
  const storedDefaultTab = settings?.default_tab;
  useEffect(() => {
    const mapped = mapDefaultTab(storedDefaultTab);
    if (!mapped) return;
    setActiveTab(mapped.tab);
    if (mapped.saveBack) saveField("default_tab", mapped.tab);
  }, [storedDefaultTab]);

  // Update check: once per page, when the first record arrives.
  const update = useUpdateCheck();
  const { run_update_check } = update;
  const autoCheckStarted = useRef(false);
  useEffect(() => {
    if (!settings || autoCheckStarted.current) return;
    autoCheckStarted.current = true;
    if (settings.auto_check_updates === true) void run_update_check({ silent: true });
  }, [settings, run_update_check]);

  // History: the list state lives here for the page's life; each opening loads again.
  const history = useHistoryLog();
  const { loadHistory } = history;
  // A layout effect, so the dialog's first paint already shows "Loading…".
  useLayoutEffect(() => {
    if (openDialog === "history") void loadHistory();
  }, [openDialog, loadHistory]);

  // About: each opening reloads the settings and asks the host for the version.
  useEffect(() => {
    if (openDialog !== "about") return;
    void pageSettingsStore.getState().load();
    appVersion().then(
      (v) => setAboutVersion(typeof v === "string" ? v : ""),
      () => setAboutVersion(""),
    );
  }, [openDialog]);

  const switchTab = useCallback(
    (to: string) => {
      const decision = decideSwitch(activeTab, to, guardSnapshot());
      if (decision.kind === "ask") setPendingSwitch({ from: decision.from, to: decision.to });
      else if (decision.kind === "switch") {
        setActiveTab(decision.to);
        saveField("default_tab", decision.to);
      }
    },
    [activeTab],
  );

  const resolvePendingSwitch = useCallback(
    (confirmed: boolean) => {
      const pending = pendingSwitch;
      setPendingSwitch(null);
      if (!pending || !confirmed) return;
      screenOf(pending.from)?.workingSet?.getState().requestClear();
      setActiveTab(pending.to);
      saveField("default_tab", pending.to);
    },
    [pendingSwitch],
  );

  const toggleTheme = useCallback(() => {
    const current = pageSettingsStore.getState().settings;
    if (!current) return;
    saveField("theme", isDarkShown(current, systemPrefersDark) ? "light" : "dark");
  }, [systemPrefersDark]);

  const closeDialog = useCallback(() => setOpenDialog(null), []);
  const Screen = screenFor(activeTab);

  return (
    <div className="flex h-screen flex-col overflow-hidden bg-linear-to-br from-slate-50 via-slate-100 to-slate-200 text-slate-900 dark:from-slate-900 dark:via-slate-900 dark:to-slate-800 dark:text-slate-100">
      <TitleBar activeTab={activeTab} locked={tabsLocked} onTabClick={switchTab} />

      <main className="flex min-h-0 flex-1 flex-col overflow-hidden px-4 pb-4 pt-1.5">
        {frameDrawn && <Screen />}
      </main>

      <Footer
        theme={settings?.theme}
        shownDark={shownDark}
        checkDisabled={update.updateChecking && update.updateDialogOpen}
        onCheckForUpdates={() => void run_update_check()}
        onToggleTheme={toggleTheme}
        onOpen={setOpenDialog}
      />

      {openDialog === "settings" && <SettingsDialog onClose={closeDialog} />}
      {openDialog === "history" && (
        <HistoryDialog
          historyEntries={history.historyEntries}
          historyLoading={history.historyLoading}
          historyError={history.historyError}
          expandedBatchIds={history.expandedBatchIds}
          onToggle={history.toggleExpanded}
          onClose={closeDialog}
        />
      )}
      {openDialog === "about" && <AboutDialog version={aboutVersion} onClose={closeDialog} />}
      <SwitchTabDialog open={pendingSwitch !== null} onAnswer={resolvePendingSwitch} />
      <UpdateDialog
        updateDialogOpen={update.updateDialogOpen}
        updateChecking={update.updateChecking}
        updateResult={update.updateResult}
        onClose={update.close_update_dialog}
      />
    </div>
  );
}
