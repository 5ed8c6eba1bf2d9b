// The frame's tabs and the pure rules that choose the active one.

import type { ComponentType } from "react";
import { SystemRenamerScreen } from "../system-renamer/SystemRenamerScreen";
import { MediaRenamerScreen } from "../media-renamer/MediaRenamerScreen";
import { MusicFixerScreen } from "../music-fixer/MusicFixerScreen";
import { EditIcon, MusicIcon, PhotoIcon } from "./icons";
import type { TabId } from "./stores";

export interface AppTab {
  id: TabId;
  label: string;
  screen: ComponentType;
  icon: ComponentType;
}

/** Title-bar order, left to right. */
export const appTabs: readonly AppTab[] = [
  { id: "system_renamer", label: "System Renamer", screen: SystemRenamerScreen, icon: EditIcon },
  { id: "media_renamer", label: "Media Renamer", screen: MediaRenamerScreen, icon: PhotoIcon },
  { id: "music_fixer", label: "Music Fixer", screen: MusicFixerScreen, icon: MusicIcon },
];

/** Stored `default_tab` values of earlier versions, shown as the System Renamer. */
export const legacyDefaultTabs: readonly string[] = ["move", "copy", "move_copy", "extensions", "organizer"];

export const RENAME_IN_PROGRESS_TOOLTIP = "Rename in progress — please wait";

/** The screen mounted for `activeTab`; a value naming no tab shows the first. */
export function screenFor(activeTab: string): ComponentType {
  return (appTabs.find((t) => t.id === activeTab) ?? appTabs[0]).screen;
}

/**
 * Maps a stored `default_tab` to the tab to show: null when there is nothing
 * to apply, and whether the stored value must be saved back as "system_renamer".
 */
export function mapDefaultTab(value: unknown): { tab: string; saveBack: boolean } | null {
  if (typeof value !== "string" || value === "") return null;
  if (legacyDefaultTabs.includes(value)) return { tab: "system_renamer", saveBack: true };
  return { tab: value, saveBack: false };
}

export interface WorkingSets {
  systemHasContent: boolean;
  systemIsRenaming: boolean;
  mediaHasContent: boolean;
}

export type SwitchDecision =
  | { kind: "stay" }
  | { kind: "ask"; from: TabId; to: string }
  | { kind: "switch"; to: string };

/** What a click on tab `to` does while `activeTab` is shown. */
export function decideSwitch(activeTab: string, to: string, sets: WorkingSets): SwitchDecision {
  if (to === activeTab || sets.systemIsRenaming) return { kind: "stay" };
  if (activeTab === "system_renamer" && sets.systemHasContent) return { kind: "ask", from: "system_renamer", to };
  if (activeTab === "media_renamer" && sets.mediaHasContent) return { kind: "ask", from: "media_renamer", to };
  return { kind: "switch", to };
}
