// The update check's dialog (updateCheck.ts): checking, or the outcome of the
// last check with the download link when an update is available.

import { AlertDialog } from "../shared/AlertDialog";
import { openUrl } from "../shared/bridge";
import { finishedCheckMessage, type UpdateCheckState } from "./updateCheck";

interface UpdateDialogProps extends UpdateCheckState {
  onClose: () => void;
}

/** The update check's dialog: checking, or the outcome of the last check. */
export function UpdateDialog({ updateDialogOpen, updateChecking, updateResult, onClose }: UpdateDialogProps) {
  const available = updateResult?.status === "update_available";
  const downloadUrl = typeof updateResult?.downloadUrl === "string" ? updateResult.downloadUrl : "";
  return (
    <AlertDialog
      open={updateDialogOpen}
      title={!updateChecking && available ? "Update available" : "Check for updates"}
      message={updateChecking ? "Checking for updates…" : finishedCheckMessage(updateResult)}
      okLabel="Close"
      loading={updateChecking}
      dismissOnBackdrop={!updateChecking}
      onClose={onClose}
      secondaryLabel={!updateChecking && available && downloadUrl !== "" ? "Download" : undefined}
      onSecondary={downloadUrl !== "" ? () => void openUrl(downloadUrl).catch(() => {}) : undefined}
    />
  );
}
