// List mode holds at most 1500 rows; the note shown when more were left out.

export const LIST_MODE_CAP = 1500;
export const CAP_NOTE = `Showing first ${LIST_MODE_CAP} files.`;
