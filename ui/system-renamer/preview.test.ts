import { describe, expect, it } from "vitest";
import { installFakeBridge } from "../tests/fakeBridge";
import { call } from "../shared/commands";
import type { PreviewItem } from "../shared/records";
import {
  COLLISION_STRATEGIES,
  RENAME_TOOLTIP_NO_RULES,
  merge_list_preview,
  merge_page_preview,
  samePreviewRows,
  previewRequest,
  renameButtonState,
  startLivePreview,
  unchanged_preview_row,
  type PreviewInputs,
  type RenameButtonInputs,
} from "./preview";
import type { Row } from "./types";

const file = (path: string): Row => {
  const name = path.slice(path.lastIndexOf("/") + 1);
  const dot = name.lastIndexOf(".");
  return {
    path,
    name: dot > 0 ? name.slice(0, dot) : name,
    extension: dot > 0 ? name.slice(dot + 1) : "",
    dir: path.slice(0, path.lastIndexOf("/")),
    rowKind: "file",
  };
};
const rowsIn = (n: number, from = 0) => Array.from({ length: n }, (_, i) => file(`/d/f${from + i}.txt`));
const previewed = (path: string, name: string, warning: string | null = null): PreviewItem => ({
  original_path: path,
  preview_name: name,
  preview_extension: "txt",
  warning,
});
const numbered = (rows: Row[], from: number) => rows.map((r, i) => previewed(r.path, `${r.name}-${from + i}.txt`));

describe("collision strategy", () => {
  it("lists the two choices in order", () => {
    expect(COLLISION_STRATEGIES.map((c) => [c.value, c.label])).toEqual([
      ["append_number", "Increment By a Number"],
      ["skip", "Skip File"],
    ]);
  });

});

describe("unchanged_preview_row", () => {
  it.each<[string, Row, string]>([
    ["a folder keeps its whole name", { path: "/m/Vol.3", name: "Vol.3", extension: "3", dir: "/m", rowKind: "folder" }, "Vol.3"],
    ["a file gets its extension back", { path: "/p/photo.jpg", name: "photo", extension: "jpg", dir: "/p", rowKind: "file" }, "photo.jpg"],
    ["a file without extension", { path: "/p/README", name: "README", extension: "", dir: "/p", rowKind: "file" }, "README"],
  ])("%s", (_name, row, shown) => {
    expect(unchanged_preview_row(row)).toEqual({
      original_path: row.path,
      preview_name: shown,
      preview_extension: row.extension,
      warning: null,
    });
  });
});

describe("merging a reply", () => {
  it("index mode: reply rows where selected, current names elsewhere (second row unchecked)", () => {
    const rows = rowsIn(3);
    const merged = merge_page_preview(numbered(rows, 1), rows, new Set([0, 2]));
    expect(merged.map((r) => r.preview_name)).toEqual(["f0-1.txt", "f1.txt", "f2-3.txt"]);
  });

  it("list mode: the reply counts the selected rows only (positions 0 and 3 of five)", () => {
    const rows = rowsIn(5);
    const reply = numbered([rows[0], rows[3]], 1);
    const merged = merge_list_preview(reply, rows, new Set([3, 0]));
    expect(merged.map((r) => r.preview_name)).toEqual(["f0-1.txt", "f1.txt", "f2.txt", "f3-2.txt", "f4.txt"]);
  });

  it.each<[string, PreviewItem[], number[], string[]]>([
    ["a short reply leaves the rest unchanged", [previewed("/d/f0.txt", "x.txt")], [0, 1], ["x.txt", "f1.txt", "f2.txt"]],
    ["no selection shows every current name", [previewed("/d/f0.txt", "x.txt")], [], ["f0.txt", "f1.txt", "f2.txt"]],
  ])("list mode: %s", (_name, reply, selected, shown) => {
    expect(merge_list_preview(reply, rowsIn(3), new Set(selected)).map((r) => r.preview_name)).toEqual(shown);
  });
});

const inputs = (over: Partial<PreviewInputs>): PreviewInputs => ({
  listRows: rowsIn(3),
  ruleChain: [{ id: "numbering", parameters: {} }],
  sessionId: null,
  pageIndex: 0,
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

describe("previewRequest", () => {
  it("index mode sends every row of the page with the page's offset (450 rows, page 3)", () => {
    const page = rowsIn(50, 400);
    const req = previewRequest(inputs({ listRows: page, sessionId: "s", pageIndex: 2, selectedPositions: new Set([1]) }));
    expect(req.paths).toEqual(page.map((r) => r.path));
    expect(req.indexOffset).toBe(400);
    expect(req.collisionStrategy).toBe("append_number");
  });

  it("list mode sends the selected rows in ascending order, without offset", () => {
    const req = previewRequest(inputs({ listRows: rowsIn(5), selectedPositions: new Set([3, 0]), collisionStrategy: "skip" }));
    expect(req).toEqual({ paths: ["/d/f0.txt", "/d/f3.txt"], ruleChain: [{ id: "numbering", parameters: {} }], collisionStrategy: "skip" });
    expect("indexOffset" in req).toBe(false);
  });
});

describe("startLivePreview", () => {
  const run = async (s: PreviewInputs, isCurrent = () => true) => {
    const shown: string[][] = [];
    await startLivePreview(s, call, (rows) => shown.push(rows.map((r) => r.preview_name)), isCurrent);
    return shown;
  };

  it("shows current names first, then the merged reply", async () => {
    const fake = installFakeBridge({ preview_rename_batch: ({ input }: any) => input.paths.map((p: string, i: number) => previewed(p, `n${i}.txt`)) });
    expect(await run(inputs({}))).toEqual([
      ["f0.txt", "f1.txt", "f2.txt"],
      ["n0.txt", "n1.txt", "n2.txt"],
    ]);
    expect(fake.callsOf("preview_rename_batch")).toHaveLength(1);
  });

  it.each<[string, Partial<PreviewInputs>, string[][]]>([
    ["no rows: empty", { listRows: [] }, [[]]],
    ["a run in progress: nothing changes", { running: true }, []],
    ["preview off: current names", { previewActive: false }, [["f0.txt", "f1.txt", "f2.txt"]]],
    ["nothing selected: current names", { selectedPositions: new Set() }, [["f0.txt", "f1.txt", "f2.txt"]]],
  ])("asks nothing when %s", async (_name, over, shown) => {
    const fake = installFakeBridge();
    expect(await run(inputs(over))).toEqual(shown);
    expect(fake.calls).toEqual([]);
  });

  it("drops a reply that arrives after the inputs changed, and keeps current names on a failure", async () => {
    installFakeBridge({ preview_rename_batch: ({ input }: any) => input.paths.map((p: string) => previewed(p, "late.txt")) });
    expect(await run(inputs({}), () => false)).toEqual([["f0.txt", "f1.txt", "f2.txt"]]);
    installFakeBridge().fail("preview_rename_batch", "Prefix contains illegal characters");
    expect(await run(inputs({}))).toEqual([["f0.txt", "f1.txt", "f2.txt"]]);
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
