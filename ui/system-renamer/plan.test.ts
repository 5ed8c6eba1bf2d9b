import { describe, expect, it } from "vitest";
import { installFakeBridge } from "../tests/fakeBridge";
import { call } from "../shared/commands";
import { entryOf } from "../shared/pathText";
import { placePlan, planOrders, previewPlan, shownRows, unchanged_preview_row, type PlanInputs, type RunPlan } from "./plan";
import { fileRowOf, previewed } from "./fixtures";
import type { Row } from "./types";

const file = fileRowOf;

/** A plan of [path, name or null] rows; `taken` in index mode. */
const planOf = (rows: [string, string | null][], taken: number[] | null = null, warnings: (string | null)[] = []): RunPlan => ({
  paths: rows.map(([p]) => p),
  names: rows.map(([, n]) => n),
  warnings: rows.map((_, k) => warnings[k] ?? null),
  taken: taken && new Set(taken),
  placed: null,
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

const inputs = (over: Partial<PlanInputs>): PlanInputs => ({
  listRows: ["/d/a.txt", "/d/b.txt", "/d/c.txt"].map(file),
  selectedPositions: new Set([0, 1, 2]),
  sessionId: null,
  sessionKind: null,
  deselectedPaths: new Set(),
  ruleChain: [{ id: "numbering", parameters: {} }],
  collisionStrategy: "append_number",
  ...over,
});

describe("previewPlan", () => {
  it("index mode previews the session less its unticked paths, whatever page is shown", async () => {
    const reply = { paths: ["/d/a.txt", "/d/b.txt"], names: [null, "x.txt"], warnings: [null, null], taken: [1] };
    const fake = installFakeBridge({ preview_index_session: reply });
    const plan = await previewPlan(inputs({ sessionId: "s", sessionKind: "files", deselectedPaths: new Set(["/d/a.txt"]), selectedPositions: new Set([1]) }), call);
    expect(fake.calls.map((c) => [c.cmd, c.args])).toEqual([
      [
        "preview_index_session",
        { input: { sessionId: "s", sessionKind: "files", excludedPaths: ["/d/a.txt"], ruleChain: [{ id: "numbering", parameters: {} }], collisionStrategy: "append_number" } },
      ],
    ]);
    expect([plan.paths, plan.names, [...plan.taken!]]).toEqual([reply.paths, reply.names, [1]]);
    expect(planOrders(plan, "append_number")).toEqual([{ original_path: "/d/b.txt", new_name: "x.txt" }]);
  });

  it("list mode previews the ticked rows in ascending order from 0, and asks nothing with none ticked", async () => {
    const fake = installFakeBridge({ preview_rename_batch: ({ input }: any) => input.paths.map((p: string, i: number) => previewed(p, `x${i}.txt`, i ? "w" : null)) });
    const plan = await previewPlan(inputs({ selectedPositions: new Set([2, 0]), collisionStrategy: "skip" }), call);
    expect(fake.calls[0].args.input).toEqual({ paths: ["/d/a.txt", "/d/c.txt"], ruleChain: [{ id: "numbering", parameters: {} }], collisionStrategy: "skip" });
    expect([plan.names, plan.warnings, plan.taken]).toEqual([["x0.txt", null, "x1.txt"], [null, null, "w"], null]);
    expect((await previewPlan(inputs({ selectedPositions: new Set() }), call)).names).toEqual([null, null, null]);
    expect(fake.calls).toHaveLength(1);
  });
});

describe("the names placed on disk", () => {
  // Each case: the preview's rows (path -> name), the positions the back end
  // found taken (index mode) or none (list mode), the files on disk, the
  // strategy; then the names shown and paths the disk must have been asked.
  it.each<[string, [string, string][], number[] | null, string[], string, string[], string[]]>([
    [
      "index mode: a flagged target is numbered, only the numbered names are asked",
      [["/d/a.txt", "b.txt"]],
      [0],
      ["/d/b.txt", "/d/b_1.txt"],
      "append_number",
      ["b_2.txt"],
      ["/d/b_1.txt", "/d/b_2.txt"],
    ],
    ["index mode: unflagged targets are not asked", [["/d/a.txt", "x.txt"], ["/d/c.txt", "x_2.txt"]], [], [], "append_number", ["x.txt", "x_2.txt"], []],
    [
      "list mode: the disk is asked, a repeat already numbered by the preview keeps its name",
      [["/d/a.txt", "x.txt"], ["/d/c.txt", "x_2.txt"]],
      null,
      ["/d/x.txt"],
      "append_number",
      ["x_1.txt", "x_2.txt"],
      ["/d/x.txt", "/d/x_2.txt", "/d/x_1.txt"],
    ],
    ["an unticked row's name is taken (it is no row of the plan)", [["/d/a.txt", "b.txt"]], null, ["/d/a.txt", "/d/b.txt"], "append_number", ["b_1.txt"], []],
    ["skip: a taken target leaves the row under its name", [["/d/a.txt", "b.txt"], ["/d/c.txt", "y.txt"]], [0], ["/d/b.txt"], "skip", ["a.txt", "y.txt"], []],
    ["another strategy replaces", [["/d/a.txt", "b.txt"]], [0], ["/d/b.txt"], "replace", ["b.txt"], []],
  ])("%s", async (_name, rows, taken, disk, strategy, shown, asked) => {
    const onDisk = new Set(disk);
    const fake = installFakeBridge({ list_files_from_paths: ({ paths }: any) => paths.filter((p: string) => onDisk.has(p)).map(entryOf) });
    const plan = planOf(rows, taken);
    const placed = await placePlan(plan, strategy, () => true);
    expect(placed).toEqual(shown);
    const askedNow = fake.callsOf("list_files_from_paths").flatMap((c) => c.args.paths as string[]);
    expect(askedNow).toEqual(expect.arrayContaining(asked));
    // The targets the back end checked are not asked again.
    if (taken) for (const [p, n] of rows) expect(askedNow).not.toContain(`${p.slice(0, p.lastIndexOf("/"))}/${n}`);
  });

  it("index mode plays only the folders where something collides, and gets the same names", async () => {
    const onDisk = new Set(["/p/x.txt", "/q/y.txt"]);
    const fake = installFakeBridge({ list_files_from_paths: ({ paths }: any) => paths.filter((p: string) => onDisk.has(p)).map(entryOf) });
    const rows: [string, string | null][] = [
      ["/p/a.txt", "x.txt"],
      ["/q/a.txt", "z.txt"],
      ["/p/b.txt", "x_1.txt"],
      ["/r/a.txt", "w.txt"],
      ["/q/c.txt", null],
      ["/r/b.txt", "w.txt"],
      ["/q/b.txt", "z_1.txt"],
    ];
    // x.txt is held in /p; /r names w.txt twice; nothing collides in /q.
    const index = await placePlan(planOf(rows, [0]), "append_number", () => true);
    expect(index).toEqual(["x_1.txt", "z.txt", "x_1_1.txt", "w.txt", null, "w_2.txt", "z_1.txt"]);
    expect(fake.calls.flatMap((c) => c.args.paths as string[]).filter((p) => p.startsWith("/q/"))).toEqual([]);
    expect(await placePlan(planOf(rows), "append_number", () => true)).toEqual(index);
  });

  it("gives up a look-up whose inputs changed", async () => {
    installFakeBridge({ list_files_from_paths: [] });
    expect(await placePlan(planOf([["/d/a.txt", "b.txt"]]), "append_number", () => false)).toBeNull();
  });
});

describe("planOrders", () => {
  // /d/x_1.txt is shown under its own name though the preview names it x.txt:
  // sent, the batch would number it once more.
  const plan = { ...planOf([["/d/a.txt", "x.txt"], ["/d/x_1.txt", "x.txt"], ["/d/b.txt", "b.txt"], ["/d/c.txt", null]]), placed: ["x_2.txt", "x_1.txt", "b.txt", null] };
  it.each<[string, RunPlan, string, string[]]>([
    ["leaves out a row the play leaves under its own name", plan, "append_number", ["/d/a.txt", "/d/b.txt"]],
    ["sends it under Skip File, where the batch skips it", plan, "skip", ["/d/a.txt", "/d/x_1.txt", "/d/b.txt"]],
    ["sends every row of the run before the play", { ...plan, placed: null }, "append_number", ["/d/a.txt", "/d/x_1.txt", "/d/b.txt"]],
  ])("%s", (_name, p, strategy, sent) => {
    expect(planOrders(p, strategy).map((o) => o.original_path)).toEqual(sent);
  });
});

describe("shownRows", () => {
  const rows = ["/d/a.txt", "/d/b.txt", "/d/c.txt"].map(file);
  const plan = planOf([["/d/0.txt", "y.txt"], ["/d/a.txt", "x.txt"], ["/d/b.txt", null], ["/d/c.txt", "x_2.txt"]], null, [null, "w"]);
  it.each<[string, (string | null)[] | null, string[]]>([
    ["the preview's names until the disk has answered; a row out of the run keeps its name", null, ["x.txt", "b.txt", "x_2.txt"]],
    ["then the names placed", [null, "x_1.txt", null, "x_2.txt"], ["x_1.txt", "b.txt", "x_2.txt"]],
    ["a row left under its own name", [null, "a.txt", null, "x_2.txt"], ["a.txt", "b.txt", "x_2.txt"]],
  ])("%s (the rows from position 1)", (_name, placed, shown) => {
    const out = shownRows({ ...plan, placed }, rows, 1);
    expect(out.map((r) => r.preview_name)).toEqual(shown);
    expect(out.map((r) => r.original_path)).toEqual(rows.map((r) => r.path));
    expect([out[0].warning, out[0].preview_extension]).toEqual(["w", "txt"]);
  });

  it("every current name without a plan, or where the plan holds other rows", () => {
    expect(shownRows(null, rows).map((r) => r.preview_name)).toEqual(["a.txt", "b.txt", "c.txt"]);
    expect(shownRows(plan, rows, 0).map((r) => r.preview_name)).toEqual(["a.txt", "b.txt", "c.txt"]);
  });
});
