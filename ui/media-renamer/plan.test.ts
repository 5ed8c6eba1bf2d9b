import { describe, expect, it } from "vitest";
import { entryOf } from "../shared/pathText";
import type { ExifData } from "../shared/records";
import { planNames, runOrder } from "./plan";
import { factsOf, parseTemplate, type PhotoFacts } from "./template";

const exif = (date: string | null, make: string | null = "Canon"): ExifData => ({
  date_taken: date, camera_make: make, camera_model: "R5", width: 10, height: 10, gps_lat: null, gps_lon: null,
});
const NONE: PhotoFacts = { exif: null, date: null, dateSource: "none" };

describe("runOrder", () => {
  it("orders by date taken, then path, rows without a date last; waits for every row's facts", () => {
    const entries = ["/p/z.jpg", "/p/b.jpg", "/p/nodate.jpg", "/p/a.jpg", "/p/file.jpg"].map(entryOf);
    const facts = new Map<string, PhotoFacts>([
      ["/p/z.jpg", factsOf(exif("2021-01-01T00:00:00"), null)],
      ["/p/b.jpg", factsOf(exif("2021-01-01T00:00:00"), null)],
      ["/p/nodate.jpg", NONE],
      ["/p/a.jpg", factsOf(exif("2022-01-01T00:00:00"), null)],
      ["/p/file.jpg", factsOf(null, new Date(2020, 0, 1).getTime() / 1000)],
    ]);
    expect(runOrder(entries, facts)!.map((e) => e.path)).toEqual(["/p/file.jpg", "/p/b.jpg", "/p/z.jpg", "/p/a.jpg", "/p/nodate.jpg"]);
    facts.delete("/p/a.jpg");
    expect(runOrder(entries, facts)).toBeNull();
  });
});

describe("planNames", () => {
  it("counts {n} over every row, unchecked ones too, and sets aside rows lacking a value", () => {
    const order = ["/p/1.jpg", "/p/2.jpg", "/p/3.jpg"].map(entryOf);
    const facts = new Map<string, PhotoFacts>([
      ["/p/1.jpg", factsOf(exif("2021-01-01T00:00:00"), null)],
      ["/p/2.jpg", factsOf(exif("2021-01-01T00:00:00"), null)],
      ["/p/3.jpg", factsOf(exif("2021-01-01T00:00:00", null), null)],
    ]);
    const plan = planNames(order, facts, parseTemplate("{make}{n}"), new Set(["/p/1.jpg"]));
    expect(plan.orders).toEqual([{ original_path: "/p/2.jpg", new_name: "Canon2.jpg" }]);
    expect(plan.rows.get("/p/1.jpg")).toBeUndefined();
    expect(plan.rows.get("/p/3.jpg")).toEqual({ kind: "error", text: "Missing: camera make" });
  });
});
