import { describe, expect, it } from "vitest";
import {
  RULE_TYPES,
  appliedRuleOf,
  freshParameters,
  indexPositionFromText,
  lengthFieldText,
  lengthFromText,
  ruleChainOf,
  ruleTypeOf,
  trimLengthMessage,
  trimLengthQuestion,
  validateRule,
} from "./rules";

describe("RULE_TYPES", () => {
  it("offers the twelve types in order, never swap_case", () => {
    expect(RULE_TYPES.map((t) => t.id)).toEqual([
      "new_name", "remove_text", "replace_text", "trim_text", "suffix", "prefix",
      "numbering", "insert_at", "lowercase", "uppercase", "title_case", "extension_changer",
    ]);
    expect(ruleTypeOf("swap_case").id).toBe("new_name");
  });

  it("fixed values: replace All, change Replace, numbering's five defaults, trim without length", () => {
    expect(freshParameters("replace_text")).toMatchObject({ occurrence: "All", use_regex: false });
    expect(freshParameters("extension_changer")).toEqual({ new_extension: "", action: "Replace" });
    expect(freshParameters("numbering")).toEqual({
      separator: "Hyphen (-)", start_value: 1, step_value: 1, padding_zeros: 0, position: "End",
    });
    expect(freshParameters("trim_text")).toEqual({ position: "End of the Name" });
    expect(freshParameters("title_case")).toEqual({});
  });

  it("fresh parameters and applied rules are independent copies", () => {
    const form = freshParameters("prefix");
    form.prefix_string = "x";
    expect(freshParameters("prefix").prefix_string).toBe("");
    const rule = appliedRuleOf("prefix", form);
    form.prefix_string = "changed";
    expect(rule).toEqual({ id: "prefix", name: "Add Prefix", parameters: { prefix_string: "x" } });
  });
});

describe("number fields", () => {
  it.each([
    ["", 0], ["300", 300], ["2.7", 2], ["-3", -3], ["abc", 0], ["12abc", 12],
  ])("length %j stores %j", (text, stored) => expect(lengthFromText(text)).toBe(stored));

  it.each([
    [5, "5"], [0, ""], [-3, ""], [undefined, ""], ["7", ""],
  ])("length %j shows %j", (value, shown) => expect(lengthFieldText(value)).toBe(shown));

  it.each([
    ["", 0], ["-1", -1], ["4", 4], ["x", 0],
  ])("position %j stores %j", (text, stored) => expect(indexPositionFromText(text)).toBe(stored));
});

describe("validateRule", () => {
  it.each([
    ["trim_text", { position: "End of the Name" }, { length: "Length must be a positive number." }],
    ["trim_text", { length: 300 }, {}],
    ["trim_text", { length: 0 }, { length: "Length must be a positive number." }],
    ["trim_text", { length: -3 }, { length: "Length must be a positive number." }],
    ["prefix", { prefix_string: "   " }, { prefix_string: "Prefix is required." }],
    ["prefix", { prefix_string: " a " }, {}],
    ["suffix", { suffix_string: "" }, { suffix_string: "Suffix is required." }],
    ["new_name", {}, { base_name: "Base name is required." }],
    ["remove_text", { target_string: " " }, {}],
    ["remove_text", { target_string: "" }, { target_string: "Text to find is required." }],
    ["replace_text", { target_string: "" }, { target_string: "Text to find is required." }],
    ["insert_at", { insert_string: "", index_position: -1 }, {
      insert_string: "Text to insert is required.",
      index_position: "Position must be 0 or greater.",
    }],
    ["insert_at", { insert_string: "x", index_position: 0 }, {}],
    ["insert_at", { insert_string: "x" }, { index_position: "Position must be 0 or greater." }],
    ["extension_changer", { new_extension: " " }, { new_extension: "New extension is required." }],
    ["numbering", {}, {}],
    ["title_case", {}, {}],
  ])("%s with %j", (id, parameters, errors) => {
    expect(validateRule(id, parameters)).toEqual(errors);
  });
});

describe("what the list becomes", () => {
  it("a request's chain keeps id and parameters only", () => {
    const rules = [appliedRuleOf("prefix", { prefix_string: " a " }), appliedRuleOf("title_case", {})];
    expect(ruleChainOf(rules)).toEqual([
      { id: "prefix", parameters: { prefix_string: " a " } },
      { id: "title_case", parameters: {} },
    ]);
  });
});

describe("the trim-length question", () => {
  const trim = (length: number | string) => appliedRuleOf("trim_text", { position: "End of the Name", length });

  it.each([
    [4, ["abcdef", "abc"], { n: 4, m: 3 }],
    [3, ["abcdef", "abc"], null],
    [4, [], null],
    [2.9, ["a"], { n: 2, m: 1 }],
    [2, ["😀😀😀"], null],
  ])("length %j over names %j", (length, names, expected) => {
    expect(trimLengthQuestion(trim(length), names)).toEqual(expected);
  });

  it("other rules are never asked about", () => {
    expect(trimLengthQuestion(appliedRuleOf("prefix", { prefix_string: "x", length: 9 }), ["a"])).toBeNull();
  });

  it("names the characters, singular for one", () => {
    expect(trimLengthMessage(4, 3)).toBe(
      "The trim length (4) is greater than your shortest loaded filename (3 characters). Those names will be left unchanged. Add this rule anyway?",
    );
    expect(trimLengthMessage(2, 1)).toContain("(1 character)");
  });
});
