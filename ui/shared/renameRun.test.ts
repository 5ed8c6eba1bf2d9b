import { describe, expect, it } from "vitest";
import { installFakeBridge } from "../tests/fakeBridge";
import { call } from "./commands";
import type { ExecuteItem, HistoryLogInput } from "./records";
import { progressOfPayload, renameAndRecord } from "./renameRun";

const ORDERS: ExecuteItem[] = [
  { original_path: "/d/a.jpg", new_name: "x.jpg" },
  { original_path: "/d/b.jpg", new_name: "x.jpg" },
  { original_path: "/d/c.jpg", new_name: "c.jpg" },
];
const RESULTS = [
  { original_path: "/d/a.jpg", target_path: "/d/x.jpg", status: "success" },
  { original_path: "/d/b.jpg", target_path: "/d/x_1.jpg", status: "success" },
  { original_path: "/d/c.jpg", target_path: "/d/c.jpg", status: "failed: Permission denied (os error 13)" },
];

describe("renameAndRecord", () => {
  it("renames, records the summary under the screen's type, and gives the summary's record", async () => {
    const fake = installFakeBridge({ execute_rename_batch: RESULTS, append_history_log: "batch-1" });
    const seen: number[] = [];
    const { results, pending } = await renameAndRecord(call, "photo_rename", ORDERS, "append_number", (r) => seen.push(r.length));
    expect(fake.calls.map((c) => c.cmd)).toEqual(["execute_rename_batch", "append_history_log"]);
    expect(fake.callsOf("execute_rename_batch")[0].args).toEqual({ items: ORDERS, strategy: "append_number" });
    const logged = fake.callsOf("append_history_log")[0].args.input as HistoryLogInput;
    expect([logged.operationType, logged.summary!.successCount, logged.summary!.failedCount]).toEqual(["photo_rename", 2, 1]);
    expect(seen).toEqual([3]);
    expect(results).toEqual(RESULTS);
    expect(pending).toMatchObject({ successTargets: ["/d/x.jpg", "/d/x_1.jpg"], numbered: 1, historyFailure: null });
    expect(pending.summary.totalCount).toBe(3);
  });

  it("a history log that fails still gives the summary, with its text; a failing batch rejects and records nothing", async () => {
    const fake = installFakeBridge({ execute_rename_batch: RESULTS }).fail("append_history_log", "attempt to write a readonly database");
    const { pending } = await renameAndRecord(call, "music_rename", ORDERS, "append_number");
    expect(pending.historyFailure).toBe("attempt to write a readonly database");
    expect(pending.summary.successCount).toBe(2);

    fake.fail("execute_rename_batch", "Source path does not exist");
    fake.calls.length = 0;
    await expect(renameAndRecord(call, "rename", ORDERS, "skip")).rejects.toBe("Source path does not exist");
    expect(fake.callsOf("append_history_log")).toHaveLength(0);
  });
});

describe("progressOfPayload", () => {
  it.each([
    [[3, 5, "/a"], { current: 3, total: 5 }],
    [[3], null],
    [{ current: 3, total: 5 }, null],
    [["3", 5], null],
  ])("%j gives %j", (payload, figures) => {
    expect(progressOfPayload(payload)).toEqual(figures);
  });
});
