// The short result line that ends a batch action on the checked rows.

import type { AudioFileResult, RenameResult } from "../shared/records";
import { fileNameOf } from "./tracks";

export interface ActionResult {
  /** "Set cover: 3 done, 1 failed". */
  line: string;
  /** One text per failed row: "name: error". */
  failures: string[];
}

export function actionResult(action: string, rows: readonly AudioFileResult[]): ActionResult {
  const failed = rows.filter((r) => !r.success);
  const done = rows.length - failed.length;
  return {
    line: `${action}: ${done} done, ${failed.length} failed`,
    failures: failed.map((r) => `${fileNameOf(r.path)}: ${r.error || "failed"}`),
  };
}

/** The result of an action whose call failed as a whole. */
export function actionFailure(action: string, text: string): ActionResult {
  return { line: `${action}: failed`, failures: [text] };
}

/** The line after a rename run: its counts, and the failed rows' texts. */
export function renameResult(rows: readonly RenameResult[]): ActionResult {
  const count = (status: string) => rows.filter((r) => r.status === status).length;
  const failed = rows.filter((r) => r.status !== "success" && r.status !== "skipped");
  return {
    line: `Rename from tags: ${count("success")} renamed, ${count("skipped")} skipped, ${failed.length} failed`,
    failures: failed.map((r) => `${fileNameOf(r.original_path)}: ${r.status}`),
  };
}
