// The Media Renamer's screen descriptor (see shared/screen.ts).

import { PhotoIcon } from "../shared/icons";
import type { ScreenDescriptor } from "../shared/screen";
import { MediaRenamerScreen } from "./MediaRenamerScreen";
import { mediaRenamerWorkingSet } from "./workingSet";

export const mediaRenamerScreen: ScreenDescriptor = {
  id: "media_renamer",
  label: "Media Renamer",
  icon: PhotoIcon,
  component: MediaRenamerScreen,
  workingSet: mediaRenamerWorkingSet,
};
