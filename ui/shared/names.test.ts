// The file-name rules, run from the table the back end's tests read too
// (tests/golden/names.json; tests/file_names_golden_test.cpp), so the page and
// the back end cannot drift apart. The "placed" rows are the names the real
// rename batch gives under "append_number" to the orders the page sends;
// here the page's play of the batch (takenNames.ts) must foresee them and
// find the orders it leaves out.
import { describe, expect, it } from "vitest";
import golden from "../../tests/golden/names.json";
import { hasIllegalChars, matchStem, numberedFileName, parseNameTemplate, replaceIllegalChars, splitName } from "./names";
import { placedNames } from "./takenNames";
import { PLACED_CASES, placedSetup } from "../tests/goldenPlaced";

interface TemplateCase {
  template: string;
  stem?: string;
  fields?: Record<string, string | number>;
  error?: string;
}

describe("file-name rules shared with the back end", () => {
  it.each(golden.illegal)("illegal characters: $text", ({ text, illegal, replaced }) => {
    expect(hasIllegalChars(text)).toBe(illegal);
    expect(replaceIllegalChars(text)).toBe(replaced);
    expect(hasIllegalChars(replaced)).toBe(false);
  });

  it.each(golden.split)("stem and extension: $name", ({ name, stem, extension }) => {
    expect(splitName(name)).toEqual({ stem, extension });
  });

  it.each(golden.numbered)("numbered: $name $k", ({ name, k, numbered }) => {
    expect(numberedFileName(name, k)).toBe(numbered);
  });

  it.each(golden.template as TemplateCase[])("template $template on $stem", (c) => {
    const parsed = parseNameTemplate(c.template);
    if (c.stem === undefined) {
      expect(parsed).toEqual({ ok: false, error: c.error });
      return;
    }
    if (!parsed.ok) throw new Error(parsed.error);
    const matched = matchStem(parsed.value, c.stem);
    if (c.error !== undefined) expect(matched).toEqual({ ok: false, error: c.error });
    else expect(matched.ok ? Object.fromEntries(matched.value) : matched.error).toEqual(c.fields);
  });

  it.each(PLACED_CASES)("placed by an append_number batch: $about", async (c) => {
    const { placed, left_out } = c;
    const { disk, items } = placedSetup(c);
    const lookUp = async (paths: readonly string[]) => new Set(paths.filter((p) => disk.has(p)));
    const play = await placedNames(items, () => true, lookUp);
    expect(play?.names).toEqual(placed);
    expect(play?.unchanged.flatMap((kept, i) => (kept ? [i] : []))).toEqual(left_out ?? []);
  });
});
