// The pure rules that choose the active tab, over the screens' descriptors
// (ui/screens.ts): which screen is mounted, how a stored default tab maps,
// and what a tab click does while a screen holds work.

import { useSyncExternalStore, type ComponentType } from "react";
import { appTabs } from "../screens";
import type { ScreenDescriptor } from "../shared/screen";
import { isRunning } from "../shared/workingSet";

/** Stored `default_tab` values of earlier versions, shown as the first tab. */
export const legacyDefaultTabs: readonly string[] = ["move", "copy", "move_copy", "extensions", "organizer"];

export const RENAME_IN_PROGRESS_TOOLTIP = "Rename in progress — please wait";

/** The tab shown before the settings arrive, and for values naming no tab. */
export const FIRST_TAB: string = appTabs[0].id;

/** The descriptor whose id is `tab`, if any. */
export function screenOf(tab: string, tabs: readonly ScreenDescriptor[] = appTabs): ScreenDescriptor | undefined {
  return tabs.find((t) => t.id === tab);
}

/** The screen mounted for `activeTab`; a value naming no tab shows the first. */
export function screenFor(activeTab: string): ComponentType {
  return (screenOf(activeTab) ?? appTabs[0]).component;
}

/**
 * Maps a stored `default_tab` to the tab to show: null when there is nothing
 * to apply, and whether the stored value must be saved back as the first tab.
 */
export function mapDefaultTab(value: unknown): { tab: string; saveBack: boolean } | null {
  if (typeof value !== "string" || value === "") return null;
  if (legacyDefaultTabs.includes(value)) return { tab: FIRST_TAB, saveBack: true };
  return { tab: value, saveBack: false };
}

/** What the tab-switch guard needs to know of the screens' working sets. */
export interface GuardSnapshot {
  /** A working set's run flag is set: every other tab is locked. */
  running: boolean;
  /** Ids of the screens whose working set holds content. */
  withContent: readonly string[];
}

/** The guard's view of the working sets of `tabs` at this moment. */
export function guardSnapshot(tabs: readonly ScreenDescriptor[] = appTabs): GuardSnapshot {
  const sets = tabs.flatMap((t) => (t.workingSet ? [{ id: t.id, state: t.workingSet.getState() }] : []));
  return {
    running: sets.some((s) => isRunning(s.state)),
    withContent: sets.filter((s) => s.state.hasContent).map((s) => s.id),
  };
}

export type SwitchDecision =
  | { kind: "stay" }
  | { kind: "ask"; from: string; to: string }
  | { kind: "switch"; to: string };

/** What a click on tab `to` does while `activeTab` is shown. */
export function decideSwitch(activeTab: string, to: string, guard: GuardSnapshot): SwitchDecision {
  if (to === activeTab || guard.running) return { kind: "stay" };
  if (guard.withContent.includes(activeTab)) return { kind: "ask", from: activeTab, to };
  return { kind: "switch", to };
}

function subscribeToWorkingSets(onChange: () => void): () => void {
  const stops = appTabs.flatMap((t) => (t.workingSet ? [t.workingSet.subscribe(onChange)] : []));
  return () => stops.forEach((stop) => stop());
}

/** Whether a run locks the tabs, redrawn whenever a working set changes. */
export function useTabsLocked(): boolean {
  return useSyncExternalStore(subscribeToWorkingSets, () => guardSnapshot().running);
}
