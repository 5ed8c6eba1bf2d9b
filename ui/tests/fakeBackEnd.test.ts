// The fake rename batch against the back end's own results: the "placed"
// rows of the golden naming table are what a real append_number batch gave on
// real files (tests/file_names_golden_test.cpp), so the fake the screens'
// tests rename through must give the same names.
import { describe, expect, it } from "vitest";
import golden from "../../tests/golden/names.json";
import { fileNameOf } from "../shared/pathText";
import { renameOnDisk } from "./fakeBackEnd";

interface PlacedCase {
  about: string;
  on_disk: string[];
  orders: [string, string][];
  placed: string[];
  left_out?: number[];
}

describe("renameOnDisk", () => {
  it.each(golden.placed as PlacedCase[])("places what the real batch placed: $about", ({ on_disk, orders, placed, left_out = [] }) => {
    const folder = "/golden";
    const disk = new Set([...on_disk, ...orders.map(([from]) => from)].map((name) => `${folder}/${name}`));
    // The orders the page leaves out are not sent: their files keep their names.
    const sent = orders.filter((_, i) => !left_out.includes(i));
    const items = sent.map(([from, to]) => ({ original_path: `${folder}/${from}`, new_name: to }));
    const results = renameOnDisk(items, "append_number", {
      has: (path) => disk.has(path),
      move: (from, to) => {
        disk.delete(from);
        disk.add(to);
      },
    });
    const names = results.map((r) => fileNameOf(r.target_path));
    expect(orders.map(([from], i) => (left_out.includes(i) ? from : names.shift()))).toEqual(placed);
  });
});
