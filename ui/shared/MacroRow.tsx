// One saved macro in a screen's list: its name loads it, "×" asks to delete
// it. The screen gives the looks of both buttons and their test ids.

import type { HTMLAttributes } from "react";

export interface MacroRowProps {
  name: string;
  disabled: boolean;
  loadClass: string;
  deleteClass: string;
  loadTestId: string;
  deleteTestId: string;
  onLoad: () => void;
  onDelete: () => void;
  /** Data attributes of the item itself. */
  itemProps?: HTMLAttributes<HTMLLIElement> & Record<`data-${string}`, string>;
}

export function MacroRow({ name, disabled, loadClass, deleteClass, loadTestId, deleteTestId, onLoad, onDelete, itemProps }: MacroRowProps) {
  return (
    <li className="flex items-center gap-1" {...itemProps}>
      <button type="button" className={loadClass} title={name} disabled={disabled} onClick={onLoad} data-testid={loadTestId}>
        {name}
      </button>
      <button
        type="button"
        className={deleteClass}
        title="Delete macro"
        aria-label={`Delete macro ${name}`}
        disabled={disabled}
        onClick={onDelete}
        data-testid={deleteTestId}
      >
        ×
      </button>
    </li>
  );
}
