// The page's side of the update check: one entry point, `run_update_check`,
// shared by the automatic check at start (silent) and the footer button.

import { useCallback, useState } from "react";
import { errorText } from "../shared/bridge";
import { call } from "../shared/commands";
import type { UpdateCheckResult } from "../shared/records";

export const UPDATE_FALLBACK_TEXT = "Could not check for updates. Please try again later.";

export interface UpdateCheckState {
  updateDialogOpen: boolean;
  updateChecking: boolean;
  updateResult: UpdateCheckResult | null;
}

/** The result the page makes itself when the call is rejected. */
export function rejectedCheckResult(reason: unknown): UpdateCheckResult {
  const text = errorText(reason);
  return { status: "error", currentVersion: "", message: text === "" ? UPDATE_FALLBACK_TEXT : text };
}

/** The message of a finished check: the message, then the release notes after a blank line. */
export function finishedCheckMessage(result: UpdateCheckResult | null): string {
  const message = typeof result?.message === "string" ? result.message : "";
  const notes = result?.releaseNotes;
  return typeof notes === "string" && notes !== "" ? `${message}\n\n${notes}` : message;
}

export function useUpdateCheck() {
  const [state, setState] = useState<UpdateCheckState>({
    updateDialogOpen: false,
    updateChecking: false,
    updateResult: null,
  });

  const run_update_check = useCallback(async (options?: { silent?: boolean }) => {
    const silent = options?.silent === true;
    setState((s) => ({
      ...s,
      ...(silent ? {} : { updateDialogOpen: true, updateResult: null }),
      updateChecking: true,
    }));
    try {
      const reply = await call("check_for_updates", {});
      setState((s) => ({
        ...s,
        updateResult: reply,
        updateDialogOpen: s.updateDialogOpen || !silent || reply?.status === "update_available",
      }));
    } catch (reason) {
      setState((s) => ({
        ...s,
        updateResult: rejectedCheckResult(reason),
        updateDialogOpen: s.updateDialogOpen || !silent,
      }));
    } finally {
      setState((s) => ({ ...s, updateChecking: false }));
    }
  }, []);

  const close_update_dialog = useCallback(() => {
    setState({ updateDialogOpen: false, updateResult: null, updateChecking: false });
  }, []);

  return { ...state, run_update_check, close_update_dialog };
}
