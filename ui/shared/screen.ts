// How a screen presents itself to the frame: one descriptor per tab, made in
// the screen's own folder and listed once in ui/screens.ts.
//
//   export const mediaRenamerScreen: ScreenDescriptor = {
//     id: "media_renamer",
//     label: "Media Renamer",
//     icon: PhotoIcon,
//     component: MediaRenamerScreen,
//     workingSet: mediaRenamerWorkingSet,
//   };
//
// The frame mounts `component` with no properties while the tab is active,
// shows `label` and `icon` on the tab button, asks before leaving the screen
// while its working set holds content, and locks the other tabs while the
// working set's run flag is set. A screen without a working set is left
// without asking.

import type { ComponentType } from "react";
import type { WorkingSet } from "./workingSet";

export type TabId = "system_renamer" | "media_renamer" | "music_fixer";

export interface ScreenDescriptor {
  id: TabId;
  label: string;
  icon: ComponentType;
  component: ComponentType;
  workingSet?: WorkingSet;
}
