// The one-button message dialog (with an optional second button), over the
// shared Overlay.

import { DialogHeading, FILLED_BUTTON, AlertOverlay, OUTLINED_BUTTON } from "./Overlay";

export interface AlertDialogProps {
  open: boolean;
  title: string;
  message: string;
  okLabel?: string;
  onClose: () => void;
  secondaryLabel?: string;
  onSecondary?: () => void;
  dismissOnBackdrop?: boolean;
  /** Waiting form: heading and message only, no buttons. */
  loading?: boolean;
}

/** A modal notice; line breaks of the message show as written. */
export function AlertDialog({
  open,
  title,
  message,
  okLabel = "OK",
  onClose,
  secondaryLabel,
  onSecondary,
  dismissOnBackdrop = true,
  loading = false,
}: AlertDialogProps) {
  if (!open) return null;
  const hasSecondary = Boolean(secondaryLabel);
  return (
    <AlertOverlay
      labelledBy="alert-modal-title"
      onBackdrop={() => {
        if (dismissOnBackdrop) onClose();
      }}
      testId="alert-dialog"
    >
      <DialogHeading id="alert-modal-title">{title}</DialogHeading>
      <p
        className="mb-4 mt-0 whitespace-pre-wrap break-words text-sm text-slate-700 dark:text-slate-300"
        data-testid="alert-dialog-message"
      >
        {message}
      </p>
      {!loading && (
        <div className="flex justify-end gap-2">
          {hasSecondary && onSecondary && (
            <button type="button" className={FILLED_BUTTON} onClick={onSecondary} data-testid="alert-dialog-secondary">
              {secondaryLabel}
            </button>
          )}
          <button
            type="button"
            className={hasSecondary ? `${OUTLINED_BUTTON} font-medium dark:text-slate-100` : FILLED_BUTTON}
            onClick={onClose}
            data-testid="alert-dialog-ok"
          >
            {okLabel}
          </button>
        </div>
      )}
    </AlertOverlay>
  );
}
