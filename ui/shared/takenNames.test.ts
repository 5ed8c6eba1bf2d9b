import { describe, expect, it } from "vitest";
import { installFakeBridge } from "../tests/fakeBridge";
import type { ExecuteItem, HistoryItem } from "./records";
import { numberedFileName } from "./names";
import { LOOK_UP_CHUNK, numberedCount, placedNames, playBatch } from "./takenNames";

const order = (from: string, name: string): ExecuteItem => ({ original_path: from, new_name: name });

/** The final names against a disk holding exactly `disk`, asked through the look-up. */
async function against(disk: string[], orders: ExecuteItem[]) {
  const on = new Set(disk);
  const asked: string[][] = [];
  const placed = await placedNames(orders, () => true, async (paths) => {
    asked.push([...paths]);
    return new Set(paths.filter((p) => on.has(p)));
  });
  return { names: placed!.names, tooLong: placed!.tooLong, unchanged: placed!.unchanged, asked };
}

describe("numberedFileName", () => {
  it.each([
    ["photo.jpg", 1, "photo_1.jpg"],
    ["2021.03.04.jpg", 2, "2021.03.04_2.jpg"],
    ["raw", 3, "raw_3"],
    [".hidden", 1, ".hidden_1"],
    ["name.", 1, "name_1."],
  ])("%s, %i gives %s", (name, k, expected) => {
    expect(numberedFileName(name, k)).toBe(expected);
  });
});

describe("the batch played through, nothing else on disk", () => {
  it.each([
    ["three equal names", [["/p/1.jpg", "a.jpg"], ["/p/2.jpg", "a.jpg"], ["/p/3.jpg", "a.jpg"]], ["a.jpg", "a_2.jpg", "a_3.jpg"]],
    ["other folders do not collide", [["/p/1.jpg", "a.jpg"], ["/q/1.jpg", "a.jpg"]], ["a.jpg", "a.jpg"]],
    ["the extension is part of the name", [["/p/1.jpg", "a.jpg"], ["/p/2.JPG", "a.JPG"], ["/p/3.heic", "a.heic"]], ["a.jpg", "a.JPG", "a.heic"]],
    // The batch places a_2.jpg for the second a.jpg; the third order finds it taken.
    ["a name the batch placed is taken", [["/p/1.jpg", "a.jpg"], ["/p/2.jpg", "a.jpg"], ["/p/3.jpg", "a_2.jpg"]], ["a.jpg", "a_2.jpg", "a_2_1.jpg"]],
    ["no extension", [["/p/1", "a"], ["/p/2", "a"]], ["a", "a_2"]],
    ["a row keeping its own name is skipped, not numbered", [["/p/a.jpg", "a.jpg"], ["/p/b.jpg", "a.jpg"]], ["a.jpg", "a_1.jpg"]],
    // Two rows swapping names: the first finds the second still there; the second takes the freed name.
    ["a swap", [["/p/x.jpg", "y.jpg"], ["/p/y.jpg", "x.jpg"]], ["y_1.jpg", "x.jpg"]],
  ])("%s", async (_, items, expected) => {
    const { names } = await against([], items.map(([from, name]) => order(from, name)));
    expect(names).toEqual(expected);
  });
});

describe("names taken on disk", () => {
  it("numbers a taken name from 1, skips taken numbers, and goes on after the last placed", async () => {
    const { names } = await against(
      ["/p/a.jpg", "/p/a_1.jpg", "/p/a_3.jpg"],
      [order("/p/1.jpg", "a.jpg"), order("/p/2.jpg", "a.jpg"), order("/p/3.jpg", "a.jpg"), order("/p/4.jpg", "b.jpg")],
    );
    expect(names).toEqual(["a_2.jpg", "a_4.jpg", "a_5.jpg", "b.jpg"]);
  });

  it("asks only about names the play needs, a chunk per call", async () => {
    const orders = Array.from({ length: 3 }, (_, i) => order(`/p/${i}.jpg`, `n${i}.jpg`));
    const { asked } = await against([], orders);
    expect(asked).toEqual([["/p/n0.jpg", "/p/n1.jpg", "/p/n2.jpg"]]);

    const many = Array.from({ length: LOOK_UP_CHUNK + 1 }, (_, i) => order(`/p/${i}.jpg`, `m${i}.jpg`));
    const fake = installFakeBridge({ list_files_from_paths: (args: { paths: string[] }) => args.paths.filter((p) => p === "/p/m0.jpg").map((path) => ({ path, name: "", extension: "", dir: "" })) });
    const placed = await placedNames(many);
    expect(fake.callsOf("list_files_from_paths").map((c) => (c.args.paths as string[]).length).slice(0, 2)).toEqual([LOOK_UP_CHUNK, 1]);
    expect(placed!.names[0]).toBe("m0_1.jpg");
  });

  it("leaves out an order whose numbered name is too long, as if it were not in the batch", async () => {
    const stem = "x".repeat(250);
    const { names, tooLong } = await against([`/p/${stem}.jpg`], [order("/p/1.jpg", `${stem}.jpg`), order("/p/2.jpg", "b.jpg")]);
    expect(tooLong).toEqual([true, false]);
    expect(names[1]).toBe("b.jpg");
    // Nothing placed for it: the next order of the same name tries the numbers it tried.
    const play = playBatch([order("/p/1.jpg", "a.jpg"), order("/p/2.jpg", "a.jpg")], new Map([["/p/a.jpg", true], ["/p/a_1.jpg", false]]), 5);
    expect(play.tooLong).toEqual([true, true]);
    expect(play.names).toEqual(["a_1.jpg", "a_1.jpg"]);
  });

  it("stops asking when a newer plan came", async () => {
    let current = true;
    const placed = await placedNames([order("/p/1.jpg", "a.jpg")], () => current, async () => {
      current = false;
      return new Set(["/p/a.jpg"]);
    });
    expect(placed).toBeNull();
  });
});

describe("a batch run a second time", () => {
  /** Each order's path once the batch ran as the play says. */
  const ranTo = (orders: ExecuteItem[], names: string[]) => orders.map((o, i) => `${o.original_path.slice(0, o.original_path.lastIndexOf("/"))}/${names[i]}`);
  const twelve = Array.from({ length: 12 }, (_, i) => order(`/p/${String(i).padStart(2, "0")}.jpg`, "a.jpg"));

  it.each([
    ["repeats", [], [order("/p/1.jpg", "a.jpg"), order("/p/2.jpg", "a.jpg"), order("/p/3.jpg", "a.jpg")]],
    ["twelve repeats (a_10 sorts before a_2)", [], twelve],
    ["a name taken by a file outside the batch", ["/p/a.jpg"], [order("/p/1.jpg", "a.jpg"), order("/p/2.jpg", "a.jpg")]],
    ["numbers taken on disk passed over", ["/p/a.jpg", "/p/a_2.jpg"], [order("/p/1.jpg", "a.jpg"), order("/p/2.jpg", "a.jpg"), order("/p/3.jpg", "a.jpg")]],
    ["a row onto itself and a repeat", [], [order("/p/a.jpg", "a.jpg"), order("/p/b.jpg", "a.jpg")]],
    ["two folders, names without an extension", [], [order("/p/1", "x"), order("/q/1", "x"), order("/p/2", "x")]],
  ])("%s: every row is unchanged, in any order", async (_, disk, first) => {
    const once = await against(disk, first);
    const paths = ranTo(first, once.names);
    const again = first.map((o, i) => order(paths[i], o.new_name));
    for (const second of [again, [...again].reverse(), [...again].sort((x, y) => (x.original_path < y.original_path ? -1 : 1))]) {
      const twice = await against([...disk, ...paths], second);
      expect(twice.unchanged).toEqual(second.map(() => true));
      expect(twice.names).toEqual(second.map((o) => o.original_path.slice(o.original_path.lastIndexOf("/") + 1)));
    }
  });

  it.each([
    // The name itself is free: the row moves there.
    ["a numbered row whose name is free", [], [order("/p/a_2.jpg", "a.jpg")], [false], ["a.jpg"]],
    // a_1 is free and the name itself held by a file outside the batch: the numbering stops at 1.
    ["a gap below the row's number", ["/p/a.jpg"], [order("/p/a_2.jpg", "a.jpg")], [false], ["a_1.jpg"]],
    // Rows kept below the gap; the one above it moves into the batch's numbering (a is held, so from 1).
    ["rows kept below a gap", [], [order("/p/a_3.jpg", "a.jpg"), order("/p/a.jpg", "a.jpg"), order("/p/a_1.jpg", "a.jpg")], [false, true, true], ["a_2.jpg", "a.jpg", "a_1.jpg"]],
    // A new row joins rows already named: they stay, it takes the next free number.
    ["a new row among named ones", [], [order("/p/a.jpg", "a.jpg"), order("/p/a_2.jpg", "a.jpg"), order("/p/c.jpg", "a.jpg")], [true, true, false], ["a.jpg", "a_2.jpg", "a_1.jpg"]],
    // Another name's numbered form is no number of this one.
    ["another name numbered", [], [order("/p/b_2.jpg", "a.jpg"), order("/p/a_02.jpg", "a.jpg")], [false, false], ["a.jpg", "a_2.jpg"]],
  ])("%s", async (_, disk, orders, unchanged, names) => {
    const placed = await against(disk, orders);
    expect(placed.unchanged).toEqual(unchanged);
    expect(placed.names).toEqual(names);
  });
});

describe("numberedCount", () => {
  it("counts the renamed rows whose final name is not the one sent", () => {
    const orders = [order("/p/1.jpg", "a.jpg"), order("/p/2.jpg", "a.jpg"), order("/p/3.jpg", "b.jpg"), order("/p/4.jpg", "c.jpg")];
    const results: HistoryItem[] = [
      { original_path: "/p/1.jpg", target_path: "/p/a_1.jpg", status: "success" },
      { original_path: "/p/2.jpg", target_path: "/p/a_2.jpg", status: "success" },
      { original_path: "/p/3.jpg", target_path: "/p/b.jpg", status: "success" },
      { original_path: "/p/4.jpg", target_path: "/p/c_1.jpg", status: "failed: Permission denied (os error 13)" },
    ];
    expect(numberedCount(results, orders)).toBe(2);
  });
});
