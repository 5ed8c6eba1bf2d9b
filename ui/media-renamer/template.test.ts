import { describe, expect, it } from "vitest";
import type { ExifData } from "../shared/records";
import {
  factsOf,
  localDateOf,
  newFileName,
  parseExifDate,
  parseTemplate,
  renderStem,
  valuesOf,
  type PhotoFacts,
} from "./template";

const EXIF: ExifData = {
  date_taken: "2021-03-04T09:08:07+02:00",
  camera_make: " Canon ",
  camera_model: "EOS R5",
  width: 6000,
  height: 4000,
  gps_lat: 1.5,
  gps_lon: -2.25,
};
const ROW = { name: "IMG_0001", extension: "JPG" };
const FULL: PhotoFacts = factsOf(EXIF, null);
const BARE: PhotoFacts = { exif: null, date: null, dateSource: "none" };

function nameOf(template: string, facts: PhotoFacts = FULL, n = 7, row = ROW): string {
  const parsed = parseTemplate(template);
  expect(parsed.error).toBeNull();
  return newFileName(renderStem(parsed, valuesOf(row, facts), n), row);
}

describe("template tokens", () => {
  it.each([
    ["{date}", "2021-03-04.JPG"],
    ["{time}", "09-08-07.JPG"],
    ["{year}{month}{day}", "20210304.JPG"],
    ["{hour}h{minute}m{second}s", "09h08m07s.JPG"],
    ["{make} {model}", "Canon EOS R5.JPG"],
    ["{width}x{height}", "6000x4000.JPG"],
    ["{name}-{date}", "IMG_0001-2021-03-04.JPG"],
    ["{n}", "7.JPG"],
    ["{n:3}", "007.JPG"],
    ["p{n:1}", "p7.JPG"],
    ["{date}_{time}", "2021-03-04_09-08-07.JPG"],
    ["no tokens", "no tokens.JPG"],
  ])("%s gives %s", (template, expected) => {
    expect(nameOf(template)).toBe(expected);
  });

  it("pads the counter to its width and never cuts it", () => {
    expect(nameOf("{n:3}", FULL, 1234)).toBe("1234.JPG");
    expect(nameOf("{n:5}", FULL, 42)).toBe("00042.JPG");
  });

  it("keeps a missing extension missing", () => {
    expect(nameOf("{date}", FULL, 1, { name: "raw", extension: "" })).toBe("2021-03-04");
  });
});

describe("illegal characters and missing values", () => {
  it.each([
    ["a/b\\c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j.JPG"],
    ["tab\there", "tab_here.JPG"],
    ["{model}", "Nikon_Z_6.JPG", { ...EXIF, camera_model: "Nikon/Z:6" }],
  ] as [string, string, ExifData?][])("%s gives %s", (template, expected, exif = EXIF) => {
    expect(nameOf(template, factsOf(exif, null))).toBe(expected);
  });

  it("leaves a missing value empty", () => {
    expect(nameOf("{date}_{make}_{width}", factsOf({ ...EXIF, camera_make: null, width: null }, null))).toBe("2021-03-04__.JPG");
  });

  it("keeps the current stem when every token is missing", () => {
    expect(nameOf("{make}", BARE)).toBe("IMG_0001.JPG");
    expect(nameOf("{make}.{model}", BARE)).toBe("IMG_0001.JPG");
  });
});

describe("template errors", () => {
  it.each([
    ["", "The template is empty."],
    ["   ", "The template is empty."],
    ["{date}_{camera}", "Unknown token {camera}."],
    ["{Date}", "Unknown token {Date}."],
    ["{n:}", "Unknown token {n:}."],
    ["{n:abc}", "Unknown token {n:abc}."],
    ["{}", "Unknown token {}."],
    ["{date", 'Missing "}" after "{date".'],
  ])("%j is refused with %s", (template, error) => {
    expect(parseTemplate(template).error).toBe(error);
  });

  it("takes a lone closing brace as text", () => {
    expect(nameOf("a}b")).toBe("a}b.JPG");
  });
});

describe("dates", () => {
  it("reads the camera's clock and ignores the offset", () => {
    expect(parseExifDate("2021-03-04T23:59:58-05:00")).toEqual({ year: 2021, month: 3, day: 4, hour: 23, minute: 59, second: 58 });
    expect(parseExifDate("garbage")).toBeNull();
    expect(parseExifDate(null)).toBeNull();
  });

  it("falls back to the modification time, in local time, and says so", () => {
    const secs = new Date(2020, 0, 2, 3, 4, 5).getTime() / 1000;
    const facts = factsOf({ ...EXIF, date_taken: null }, secs);
    expect(facts.dateSource).toBe("file");
    expect(facts.date).toEqual({ year: 2020, month: 1, day: 2, hour: 3, minute: 4, second: 5 });
    expect(factsOf(null, secs).dateSource).toBe("file");
    expect(factsOf(EXIF, secs).dateSource).toBe("exif");
    expect(factsOf(null, null)).toEqual({ exif: null, date: null, dateSource: "none" });
    expect(localDateOf(Number.NaN)).toBeNull();
  });
});
