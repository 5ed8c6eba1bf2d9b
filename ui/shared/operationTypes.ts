// The operation types of the history log, each with the label the History
// dialog shows for it. A screen records its runs under its own type; the
// dialog shows a type it does not know as stored.

export const OPERATION_LABELS = {
  rename: "Rename",
  move: "Move",
  copy: "Copy",
  photo_rename: "Photo Rename",
  music_rename: "Music Fixer rename",
  cloud_rename: "Cloud Renamer",
} as const;

export type OperationType = keyof typeof OPERATION_LABELS;

/** The label of an operation type; a type without a label is shown as stored. */
export function operationTypeLabel(operationType: string): string {
  return Object.prototype.hasOwnProperty.call(OPERATION_LABELS, operationType)
    ? OPERATION_LABELS[operationType as OperationType]
    : operationType;
}
