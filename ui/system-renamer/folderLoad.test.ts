import { describe, expect, it } from "vitest";
import { installFakeBridge } from "../tests/fakeBridge";
import { CATALOG } from "./fixtures";
import {
  format_custom_extensions,
  format_folder_load_categories,
  parse_custom_extensions,
  parse_folder_load_categories,
  toggle_category,
} from "./folderLoad";
import { build_extension_filter } from "../shared/extensionFilter";
import { read_all_session_paths } from "../shared/indexSession";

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
    expect([...toggle_category(parse_folder_load_categories(from), name)]).toEqual(expected);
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

describe("read_all_session_paths", () => {
  const answer = (total: number) => (args: Record<string, unknown>) => {
    const { offset, limit } = args.input as { offset: number; limit: number };
    return {
      totalCount: total,
      items: Array.from({ length: Math.max(0, Math.min(limit, total - offset)) }, (_, i) => ({ path: `/p${offset + i}` })),
    };
  };

  it.each([
    [0, [0]],
    [200, [0]],
    [401, [0, 200, 400]],
  ])("with a total of %i reads offsets %j one after another", async (total, offsets) => {
    const fake = installFakeBridge({ list_index_page: answer(total) });
    const paths = await read_all_session_paths("s", "files", 200, total);
    expect(fake.callsOf("list_index_page").map((c) => c.args.input)).toEqual(
      offsets.map((offset) => ({ sessionId: "s", offset, limit: 200 })),
    );
    expect(paths).toEqual(Array.from({ length: total }, (_, i) => `/p${i}`));
  });

  it("reads folders from the folders index, and a reply without items adds nothing", async () => {
    const fake = installFakeBridge({ list_dir_index_page: { totalCount: 3 } });
    expect(await read_all_session_paths("s", "folders", 200, 3)).toEqual([]);
    expect(fake.callsOf("list_dir_index_page")).toHaveLength(1);
    expect(fake.callsOf("list_index_page")).toHaveLength(0);
  });

  it("a failing page rejects the whole read at once", async () => {
    let n = 0;
    const fake = installFakeBridge({
      list_index_page: () => (n++ === 1 ? Promise.reject(new Error("database is locked")) : { totalCount: 600, items: [{ path: "/a" }] }),
    });
    await expect(read_all_session_paths("s", "files", 200, 600)).rejects.toBe("database is locked");
    expect(fake.callsOf("list_index_page")).toHaveLength(2);
  });

  it("refuses a page size that is not positive", async () => {
    installFakeBridge({ list_index_page: { totalCount: 0, items: [] } });
    await expect(read_all_session_paths("s", "files", 0, 10)).rejects.toThrow();
  });
});
