import { describe, expect, it } from "vitest";
import { CATALOG } from "../tests/fakeBackEnd";
import {
  format_custom_extensions,
  format_folder_load_categories,
  parse_custom_extensions,
  parse_folder_load_categories,
  toggleCategory,
} from "./folderLoad";
import { build_extension_filter } from "../shared/extensionFilter";

const set = (...items: string[]) => new Set(items);

describe("folder-load settings as sets", () => {
  it.each([
    [undefined, ["all"]],
    ["", ["all"]],
    ["all", ["all"]],
    [" , ,, ", ["all"]],
    [" images , audio ", ["images", "audio"]],
    ["Images,images", ["Images", "images"]],
    ["audio,audio", ["audio"]],
  ])("categories of %j", (text, expected) => {
    expect([...parse_folder_load_categories(text)]).toEqual(expected);
  });

  it.each([
    [set("all"), "all"],
    [set(), "all"],
    [set("audio", "images"), "audio,images"],
    [set("images", "all"), "all"],
  ])("categories %j written as %j", (categories, text) => {
    expect(format_folder_load_categories(categories)).toBe(text);
  });

  it.each([
    [".PSD, ai,,eps", ["psd", "ai", "eps"]],
    ["..psd", [".psd"]],
    ["   ", []],
    [undefined, []],
    [" . , .Md ,md", ["md"]],
  ])("custom extensions of %j", (text, expected) => {
    expect([...parse_custom_extensions(text)]).toEqual(expected);
  });

  it("custom extensions written joined without spaces", () => {
    expect(format_custom_extensions(set("psd", "ai"))).toBe("psd,ai");
    expect(format_custom_extensions(set())).toBe("");
  });

  it.each([
    ["all", "images", ["images"]],
    ["images", "all", ["all"]],
    ["images,audio", "images", ["audio"]],
    ["images", "images", ["all"]],
    ["images", "videos", ["images", "videos"]],
  ])("toggling from %j with %j", (from, name, expected) => {
    expect([...toggleCategory(parse_folder_load_categories(from), name)]).toEqual(expected);
  });
});

describe("build_extension_filter", () => {
  it("gives the category's extensions in catalogue order, then the custom ones", () => {
    expect(build_extension_filter(set("images"), set("psd"), CATALOG)).toBe([...CATALOG.images, "psd"].join(","));
  });
  it.each([
    ["all chosen", set("all", "images"), set("psd"), CATALOG],
    ["not a category name", set("Images"), set(), CATALOG],
    ["no catalogue", set("images"), set("psd"), null],
  ])("null when %s", (_, categories, custom, catalog) => {
    expect(build_extension_filter(categories, custom, catalog)).toBeNull();
  });
  it("lower-cases and holds each extension once", () => {
    const catalog = { ...CATALOG, audio: ["MP3", "flac"] };
    expect(build_extension_filter(set("audio", "documents"), set("FLAC", "Pdf", "x"), catalog)).toBe("mp3,flac,pdf,txt,x");
  });
  it("a name of the catalogue's union or of Object's prototype adds nothing of its own", () => {
    expect(build_extension_filter(set("toString", "constructor"), set("psd"), CATALOG)).toBe("psd");
  });
});
