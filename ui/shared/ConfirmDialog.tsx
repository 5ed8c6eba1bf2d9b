// The two-button question dialog (confirm or cancel), over the shared Overlay.

import { DialogHeading, FILLED_BUTTON, AlertOverlay, OUTLINED_BUTTON } from "./Overlay";

export interface ConfirmDialogProps {
  open: boolean;
  title: string;
  message: string;
  confirmLabel?: string;
  cancelLabel?: string;
  onConfirm: () => void;
  onCancel: () => void;
  extraButtonLabel?: string;
  onExtraButton?: () => void;
  hideCancelButton?: boolean;
}

/** A modal question. The caller owns `open` and every action; no key is handled. */
export function ConfirmDialog({
  open,
  title,
  message,
  confirmLabel = "Continue",
  cancelLabel = "Cancel",
  onConfirm,
  onCancel,
  extraButtonLabel,
  onExtraButton,
  hideCancelButton = false,
}: ConfirmDialogProps) {
  if (!open) return null;
  const outlined = `${OUTLINED_BUTTON} font-normal dark:text-slate-200`;
  return (
    <AlertOverlay labelledBy="confirm-modal-title" onBackdrop={onCancel} testId="confirm-dialog">
      <DialogHeading id="confirm-modal-title">{title}</DialogHeading>
      <p className="mb-4 mt-0 text-sm text-slate-700 dark:text-slate-300">{message}</p>
      <div className="flex flex-wrap justify-end gap-2">
        {!hideCancelButton && (
          <button type="button" className={outlined} onClick={onCancel} data-testid="confirm-dialog-cancel">
            {cancelLabel}
          </button>
        )}
        {extraButtonLabel && onExtraButton && (
          <button type="button" className={outlined} onClick={onExtraButton} data-testid="confirm-dialog-extra">
            {extraButtonLabel}
          </button>
        )}
        <button type="button" className={FILLED_BUTTON} onClick={onConfirm} data-testid="confirm-dialog-confirm">
          {confirmLabel}
        </button>
      </div>
    </AlertOverlay>
  );
}
