// The footer: the update check, the theme button (its icon and tooltip follow
// the stored theme and the look shown) and the buttons that open the
// Settings, History and About dialogs.

import type { ComponentType, ReactNode } from "react";
import { ClockIcon, DesktopIcon, GearIcon, InfoIcon, MoonIcon, ReloadIcon, SunIcon } from "../shared/icons";

/** Icon and tooltip of the theme button for the stored theme. */
export function themeButtonLook(theme: string | undefined, shownDark: boolean): { icon: ComponentType; tooltip: string } {
  if (theme === "system") {
    return {
      icon: DesktopIcon,
      tooltip: shownDark
        ? "Using system appearance (dark). Click to use light mode"
        : "Using system appearance (light). Click to use dark mode",
    };
  }
  if (theme === "dark") return { icon: SunIcon, tooltip: "Switch to light mode" };
  return { icon: MoonIcon, tooltip: "Switch to dark mode" };
}

function FooterButton({
  title,
  testId,
  onClick,
  disabled,
  muted,
  children,
}: {
  title: string;
  testId: string;
  onClick: () => void;
  disabled?: boolean;
  muted?: boolean;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      title={title}
      data-testid={testId}
      onClick={onClick}
      disabled={disabled}
      className={`flex items-center gap-1.5 rounded-md px-2 py-1 transition-colors hover:bg-slate-900/5 disabled:cursor-not-allowed disabled:opacity-50 disabled:hover:bg-transparent dark:hover:bg-white/10 ${
        muted ? "text-slate-500 hover:text-slate-700 dark:text-slate-400 dark:hover:text-slate-200" : "text-slate-600 hover:text-slate-900 dark:text-slate-300 dark:hover:text-white"
      }`}
    >
      {children}
    </button>
  );
}

interface FooterProps {
  theme: string | undefined;
  shownDark: boolean;
  checkDisabled: boolean;
  onCheckForUpdates: () => void;
  onToggleTheme: () => void;
  onOpen: (dialog: "settings" | "history" | "about") => void;
}

export function Footer({ theme, shownDark, checkDisabled, onCheckForUpdates, onToggleTheme, onOpen }: FooterProps) {
  const look = themeButtonLook(theme, shownDark);
  const ThemeIcon = look.icon;
  return (
    <footer className="flex shrink-0 items-center justify-between border-t border-slate-200 bg-slate-100/70 px-4 py-2 text-xs dark:border-slate-700/70 dark:bg-slate-800/50">
      <FooterButton title="Check for updates" testId="footer-check-updates" onClick={onCheckForUpdates} disabled={checkDisabled} muted>
        <ReloadIcon />
        Check for Updates
      </FooterButton>
      <div className="flex items-center gap-1">
        <FooterButton title={look.tooltip} testId="footer-theme" onClick={onToggleTheme}>
          <ThemeIcon />
          Theme
        </FooterButton>
        <FooterButton title="Settings" testId="footer-settings" onClick={() => onOpen("settings")}>
          <GearIcon />
          Settings
        </FooterButton>
        <FooterButton title="History" testId="footer-history" onClick={() => onOpen("history")}>
          <ClockIcon />
          History
        </FooterButton>
        <FooterButton title="About" testId="footer-about" onClick={() => onOpen("about")}>
          <InfoIcon />
          About
        </FooterButton>
      </div>
    </footer>
  );
}
