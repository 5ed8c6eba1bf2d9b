import { describe, expect, it } from "vitest";
import { listTextClass } from "../shared/listText";
import { gridTemplate, measureColumns, resizeColumns, rowHeightFor } from "./grid";
import { is_image_path } from "../shared/imagePath";
import { directoryOf } from "./listing";
import { fileNameOf } from "../shared/pathText";

describe("row metrics", () => {
  it.each([
    ["small", "text-xs", 28], ["medium", "text-sm", 32], ["large", "text-base", 40], ["huge", "text-sm", 32], [null, "text-sm", 32],
  ])("%j gives %s text on %i px rows", (size, textClass, rowHeight) => {
    expect(listTextClass(size)).toBe(textClass);
    expect(rowHeightFor(size)).toBe(rowHeight);
  });
});

describe("column widths", () => {
  it.each([
    [300, [97, 97, 80]],
    [250, null],
    [296, [96, 96, 80]],
    [295, null],
    [1000, [377, 377, 190]],
  ])("an area %i px wide measures %j", (inner, widths) => {
    expect(measureColumns(inner)).toEqual(widths);
  });

  it("before the measurement the grid keeps 400 px and the 4 : 4 : 2 shares", () => {
    expect(gridTemplate(null)).toEqual({ columns: "40px minmax(80px, 4fr) minmax(80px, 4fr) minmax(80px, 2fr)", minWidth: 400 });
    expect(gridTemplate([100, 120, 90])).toEqual({ columns: "40px 100px 120px minmax(90px, 1fr)", minWidth: 350 });
  });

  it.each([
    ["new", [300, 300, 200], 1000, [300, 420, 80]],
    ["new", [300, 300, 200], -1000, [300, 80, 420]],
    ["new", [300, 300, 200], 50, [300, 350, 150]],
    ["current", [300, 300, 200], -1000, [80, 432, 288]],
    ["current", [300, 300, 200], 1000, [640, 96, 80]],
    ["current", [300, 0, 0], -100, [140, 80, 80]],
    ["directory", [300, 300, 200], 1000, [80, 80, 640]],
    ["directory", [300, 100, 200], -1000, [390, 130, 80]],
    ["directory", [0, 0, 300], -100, [80, 80, 140]],
  ] as const)("dragging the %s handle %i px from %j", (handle, noted, d, expected) => {
    expect(resizeColumns(handle, noted, d)).toEqual(expected);
  });

  it("keeps the sum except where the 80 px floor takes over", () => {
    for (const d of [-500, -37, 0, 13, 222, 900]) {
      for (const handle of ["current", "new", "directory"] as const) {
        const [a, b, c] = resizeColumns(handle, [301, 257, 143], d);
        expect(Math.min(a, b, c)).toBeGreaterThanOrEqual(80);
        if (Math.min(a, b, c) > 80) expect(a + b + c).toBe(701);
        else expect(a + b + c).toBeGreaterThanOrEqual(701);
      }
    }
  });
});

describe("is_image_path", () => {
  it.each([
    ["/photos/IMG_0001.JPG", true],
    ["/photos/a.heic", true],
    ["/photos/png", true],
    ["C:\\photos\\x.Tif", true],
    ["/photos/notes.txt", false],
    ["/photos.jpg/notes", false],
    ["/photos/archive.jpg.zip", false],
    ["/photos/.png", true],
    ["/photos/a.", false],
  ])("%s is an image: %s", (path, image) => expect(is_image_path(path)).toBe(image));
});

describe("name and directory of a path", () => {
  it.each([
    ["/a/b/c.txt", "c.txt", "/a/b"],
    ["c.txt", "c.txt", "—"],
    ["/c.txt", "c.txt", "—"],
    ["/a/x\\y.txt", "x\\y.txt", "/a"],
    ["x\\y.txt", "x\\y.txt", "—"],
  ])("%s", (path, name, dir) => {
    expect(fileNameOf(path)).toBe(name);
    expect(directoryOf(path)).toBe(dir);
  });
});
