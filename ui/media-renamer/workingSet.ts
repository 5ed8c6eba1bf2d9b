// The Media Renamer's working set: whether it holds rows or a folder scan,
// and its clear-all function. It has no run flag: its runs lock no tab.

import { createWorkingSet } from "../shared/workingSet";

export const mediaRenamerWorkingSet = createWorkingSet();
