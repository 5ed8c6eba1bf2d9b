// The System Renamer's working set: whether its list holds rows, whether a
// rename run is going, and its clear-all function.

import { createWorkingSet } from "../shared/workingSet";

export const systemRenamerWorkingSet = createWorkingSet({ runFlag: true });
