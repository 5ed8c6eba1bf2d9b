import { describe, expect, it } from "vitest";
import { installFakeBridge } from "../tests/fakeBridge";
import { call } from "../shared/commands";
import { entryOf } from "../shared/pathText";
import type { PreviewItem } from "../shared/records";
import type { RunPlan } from "./plan";
import {
  COLLISION_STRATEGIES,
  RENAME_TOOLTIP_NO_RULES,
  samePreviewRows,
  renameButtonState,
  startLivePreview,
  type PreviewInputs,
  type RenameButtonInputs,
} from "./preview";
import { fileRowOf, previewed } from "./fixtures";

const rowsIn = (n: number) => Array.from({ length: n }, (_, i) => fileRowOf(`/d/f${i}.txt`));

describe("collision strategy", () => {
  it("lists the two choices in order", () => {
    expect(COLLISION_STRATEGIES.map((c) => [c.value, c.label])).toEqual([
      ["append_number", "Increment By a Number"],
      ["skip", "Skip File"],
    ]);
  });

});

const inputs = (over: Partial<PreviewInputs>): PreviewInputs => ({
  listRows: rowsIn(3),
  ruleChain: [{ id: "numbering", parameters: {} }],
  sessionId: null,
  sessionKind: null,
  deselectedPaths: new Set(),
  collisionStrategy: "append_number",
  previewActive: true,
  running: false,
  selectedPositions: new Set([0, 1, 2]),
  ...over,
});

describe("samePreviewRows", () => {
  const rows = [previewed("/d/a.txt", "a.txt"), previewed("/d/b.txt", "b.txt")];
  it.each<[string, PreviewItem[], boolean]>([
    ["equal copies", rows.map((r) => ({ ...r })), true],
    ["another name", [rows[0], { ...rows[1], preview_name: "c.txt" }], false],
    ["another warning", [rows[0], { ...rows[1], warning: "w" }], false],
    ["another length", [rows[0]], false],
  ])("%s → %s", (_name, other, same) => {
    expect(samePreviewRows(rows, other)).toBe(same);
  });
});

describe("startLivePreview", () => {
  // What each step shows: none, the preview's names, the names placed on disk.
  const shownOf = (plan: RunPlan | null) => (plan === null ? null : plan.names.map((n, k) => plan.placed?.[k] ?? n));
  const run = async (s: PreviewInputs, isCurrent = () => true) => {
    const shown: ((string | null)[] | null)[] = [];
    await startLivePreview(s, call, (plan) => shown.push(shownOf(plan)), isCurrent);
    return shown;
  };

  it("shows none first, then the preview's names, then those placed on disk", async () => {
    const fake = installFakeBridge({
      preview_rename_batch: ({ input }: any) => input.paths.map((p: string) => previewed(p, "f1.txt")),
      list_files_from_paths: ({ paths }: any) => paths.filter((p: string) => p === "/d/f1.txt").map(entryOf),
    });
    expect(await run(inputs({ selectedPositions: new Set([0]) }))).toEqual([null, ["f1.txt", null, null], ["f1_1.txt", null, null]]);
    expect(fake.callsOf("preview_rename_batch")).toHaveLength(1);
  });

  it.each<[string, Partial<PreviewInputs>, ((string | null)[] | null)[]]>([
    ["no rows", { listRows: [] }, [null]],
    ["a run in progress: nothing changes", { running: true }, []],
    ["preview off", { previewActive: false }, [null]],
    ["nothing selected in list mode", { selectedPositions: new Set() }, [null]],
  ])("asks nothing when %s", async (_name, over, shown) => {
    const fake = installFakeBridge();
    expect(await run(inputs(over))).toEqual(shown);
    expect(fake.calls).toEqual([]);
  });

  it("drops a reply that arrives after the inputs changed, and shows none on a failure", async () => {
    installFakeBridge({ preview_rename_batch: ({ input }: any) => input.paths.map((p: string) => previewed(p, "late.txt")) });
    expect(await run(inputs({}), () => false)).toEqual([null]);
    installFakeBridge().fail("preview_rename_batch", "Prefix contains illegal characters");
    expect(await run(inputs({}))).toEqual([null]);
  });
});

describe("startLivePreview's failures", () => {
  it("hands the rule's error to the screen while the inputs are current, and not after they changed", async () => {
    const failures: string[] = [];
    installFakeBridge().fail("preview_rename_batch", "Prefix contains illegal characters");
    await startLivePreview(inputs({}), call, () => {}, () => true, (text) => failures.push(text));
    await startLivePreview(inputs({}), call, () => {}, () => false, (text) => failures.push(`late: ${text}`));
    expect(failures).toEqual(["Prefix contains illegal characters"]);
  });
});

describe("the Rename button", () => {
  const shown = [previewed("/d/f0.txt", "a.txt")];
  const base: RenameButtonInputs = {
    runProgress: null,
    appliedRuleCount: 1,
    previewRows: shown,
    listRows: [{}],
    selectedPositions: new Set([0]),
    sessionId: null,
    sessionKind: null,
    totalCount: null,
  };
  const session = { sessionId: "s", sessionKind: "files" as const, totalCount: 450 };

  it.each<[string, Partial<RenameButtonInputs>, boolean]>([
    ["list mode with a selected row and a rule", {}, false],
    ["a run in progress", { runProgress: { current: 0, total: 1 } }, true],
    ["no rules", { appliedRuleCount: 0 }, true],
    ["no preview rows and no session", { previewRows: [], listRows: [], selectedPositions: new Set() }, true],
    ["no preview rows but a session to run", { previewRows: [], listRows: [], selectedPositions: new Set(), ...session }, false],
    ["a session whose count is 0", { previewRows: [], listRows: [], ...session, totalCount: 0 }, true],
    ["the trim warning", { previewRows: [previewed("/d/f0.txt", "f0.txt", "Trim length is greater than the current name length (x)")] }, true],
    ["another warning", { previewRows: [previewed("/d/f0.txt", "f0.txt", "Extension unchanged")] }, false],
    ["list mode with rows and none selected", { selectedPositions: new Set() }, true],
    ["index mode with none selected on the page", { selectedPositions: new Set(), ...session }, false],
  ])("%s → disabled %s", (_name, over, disabled) => {
    expect(renameButtonState({ ...base, ...over }).disabled).toBe(disabled);
  });

  it("explains itself only while there are no rules", () => {
    expect(renameButtonState({ ...base, appliedRuleCount: 0 }).tooltip).toBe(RENAME_TOOLTIP_NO_RULES);
    expect(renameButtonState(base).tooltip).toBeUndefined();
  });
});
