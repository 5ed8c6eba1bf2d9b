// The page's screens, one descriptor each, in title-bar order (left to
// right). The frame knows the screens only through this list.

import { mediaRenamerScreen } from "./media-renamer/screen";
import { musicFixerScreen } from "./music-fixer/screen";
import type { ScreenDescriptor } from "./shared/screen";
import { systemRenamerScreen } from "./system-renamer/screen";

export const appTabs: readonly ScreenDescriptor[] = [systemRenamerScreen, mediaRenamerScreen, musicFixerScreen];
