// The System Renamer's screen descriptor (see shared/screen.ts).

import { EditIcon } from "../shared/icons";
import type { ScreenDescriptor } from "../shared/screen";
import { SystemRenamerScreen } from "./SystemRenamerScreen";
import { systemRenamerWorkingSet } from "./workingSet";

export const systemRenamerScreen: ScreenDescriptor = {
  id: "system_renamer",
  label: "System Renamer",
  icon: EditIcon,
  component: SystemRenamerScreen,
  workingSet: systemRenamerWorkingSet,
};
