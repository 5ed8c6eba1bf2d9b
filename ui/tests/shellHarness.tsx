// Starts the whole page (PageRoot -> AppShell) against a fake bridge.

import { act, render, screen } from "@testing-library/react";
import { PageRoot } from "../PageRoot";
import { defaultAppSettings, pageSettingsStore } from "../shared/settings";
import type { AppSettings } from "../shared/records";
import { installFakeBridge, type FakeBridge } from "./fakeBridge";
import { installDarkPreference, type FakeDarkPreference } from "./matchMedia";

export interface Started {
  fake: FakeBridge;
  os: FakeDarkPreference;
  /** The `settings` arguments of every save_app_settings call. */
  saves: () => AppSettings[];
}

export const UP_TO_DATE = {
  status: "up_to_date",
  currentVersion: "3.0.0",
  latestVersion: "3.0.0",
  downloadUrl: null,
  releaseNotes: null,
  message: "You are running the latest version (3.0.0).",
};

/**
 * Renders the page with the stored record `stored` (auto update check off
 * unless given), and lets its first frame be drawn, so the screen is mounted.
 */
export async function startPage(
  stored: Partial<AppSettings> | null,
  options: { osDark?: boolean; setup?: (fake: FakeBridge) => void; firstFrameOnly?: boolean } = {},
): Promise<Started> {
  const os = installDarkPreference(options.osDark ?? false);
  const fake = installFakeBridge({
    save_app_settings: null,
    check_for_updates: UP_TO_DATE,
    "plugin:app|version": "3.0.0",
    "plugin:opener|open_url": null,
    "plugin:window|minimize": null,
    "plugin:window|toggle_maximize": null,
    "plugin:window|internal_toggle_maximize": null,
    "plugin:window|close": null,
    "plugin:window|start_dragging": null,
  }).fail("plugin:window|maximize", "Command plugin:window|maximize not allowed by ACL");
  if (stored) fake.on("get_app_settings", () => ({ ...defaultAppSettings(), auto_check_updates: false, ...stored }));
  options.setup?.(fake);
  await act(async () => {
    render(<PageRoot />);
  });
  // The frame paints first; the screen mounts once that frame is drawn
  // (firstFrameOnly: returns before).
  if (!options.firstFrameOnly) await act(() => new Promise<void>((done) => requestAnimationFrame(() => setTimeout(done, 0))));
  return {
    fake,
    os,
    saves: () => fake.callsOf("save_app_settings").map((c) => c.args.settings as AppSettings),
  };
}

/** The id of the tab that is lit, or null. */
export function litTab(): string | null {
  const lit = document.querySelector('[data-testid^="tab-"][aria-current="page"]');
  return lit ? lit.getAttribute("data-testid")!.slice(4) : null;
}

/** The id of the mounted screen. */
export function mountedScreen(): string {
  const screens = document.querySelectorAll('[data-testid^="screen-"]');
  if (screens.length !== 1) throw new Error(`expected one screen, found ${screens.length}`);
  return screens[0].getAttribute("data-testid")!.slice(7);
}

export function isDark(): boolean {
  return document.documentElement.classList.contains("dark");
}

export const byTestId = (id: string) => screen.getByTestId(id);
export const storedSettings = () => pageSettingsStore.getState().settings;
