// The fake rename batch against the back end's own results: the "placed"
// rows of the golden naming table are what a real append_number batch gave on
// real files (tests/file_names_golden_test.cpp), so the fake the screens'
// tests rename through must give the same names.
import { describe, expect, it } from "vitest";
import { fileNameOf } from "../shared/pathText";
import { renameOnDisk } from "./fakeBackEnd";
import { PLACED_CASES, placedSetup } from "./goldenPlaced";

describe("renameOnDisk", () => {
  it.each(PLACED_CASES)("places what the real batch placed: $about", (c) => {
    const { orders, placed, left_out = [] } = c;
    const { disk, items } = placedSetup(c);
    // The orders the page leaves out are not sent: their files keep their names.
    const sent = items.filter((_, i) => !left_out.includes(i));
    const results = renameOnDisk(sent, "append_number", {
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
