// The short result line that ends a batch action on the checked rows.

import type { AudioFileResult } from "../shared/records";
import { fileNameOf } from "../shared/pathText";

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

