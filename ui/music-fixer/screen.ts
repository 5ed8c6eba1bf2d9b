// The Music Fixer's screen descriptor (see shared/screen.ts).

import { MusicIcon } from "../shared/icons";
import type { ScreenDescriptor } from "../shared/screen";
import { MusicFixerScreen } from "./MusicFixerScreen";

/** No working set: leaving the Music Fixer never asks, and its list is dropped. */
export const musicFixerScreen: ScreenDescriptor = {
  id: "music_fixer",
  label: "Music Fixer",
  icon: MusicIcon,
  component: MusicFixerScreen,
};
