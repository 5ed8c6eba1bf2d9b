// The rule types the page offers, the values their forms produce, the
// checks run before a rule is added, and what the applied list becomes when
// it leaves the screen.

export type ParamValue = string | number | boolean;
export type RuleParameters = Record<string, ParamValue>;

export interface RuleType {
  id: string;
  name: string;
  /** The values a fresh form starts from. */
  parameters: Readonly<RuleParameters>;
}

export interface AppliedRule {
  id: string;
  name: string;
  parameters: RuleParameters;
}

/** The rule as the engine reads it (preview and run requests). */
export interface RenameRule {
  id: string;
  parameters: RuleParameters;
}

const type = (id: string, name: string, parameters: RuleParameters): RuleType =>
  Object.freeze({ id, name, parameters: Object.freeze(parameters) });

export const RULE_TYPES: readonly RuleType[] = Object.freeze([
  type("new_name", "New Name", { base_name: "" }),
  type("remove_text", "Remove Text", { target_string: "", occurrence: "All", ignore_case: false, use_regex: false }),
  type("replace_text", "Replace Text", {
    target_string: "",
    replacement_string: "",
    occurrence: "All",
    ignore_case: false,
    use_regex: false,
  }),
  type("trim_text", "Trim Text", { position: "End of the Name" }),
  type("suffix", "Add Suffix", { suffix_string: "" }),
  type("prefix", "Add Prefix", { prefix_string: "" }),
  type("numbering", "Add Ascending Numbers", {
    separator: "Hyphen (-)",
    start_value: 1,
    step_value: 1,
    padding_zeros: 0,
    position: "End",
  }),
  type("insert_at", "Insert Text", { insert_string: "", index_position: 0 }),
  type("lowercase", "Convert to Lowercase", { target: "Name" }),
  type("uppercase", "Convert to Uppercase", { target: "Name" }),
  type("title_case", "Title Case", {}),
  type("extension_changer", "Change Extension", { new_extension: "", action: "Replace" }),
]);

/** The table entry of `id`; an unknown id counts as the first entry. */
export function ruleTypeOf(id: string): RuleType {
  return RULE_TYPES.find((t) => t.id === id) ?? RULE_TYPES[0];
}

/** A fresh, independent copy of a type's defaults. */
export function freshParameters(id: string): RuleParameters {
  return { ...ruleTypeOf(id).parameters };
}

/**
 * The integer that JavaScript's parseInt reads from the leading digits of a
 * text (sign allowed), or null when it reads none.
 */
function leadingInteger(text: string): number | null {
  const n = Number.parseInt(text, 10);
  return Number.isNaN(n) ? null : n;
}

/** What the trim length field stores for a typed text: its leading integer, else 0. */
export function lengthFromText(text: string): number {
  if (text === "") return 0;
  return leadingInteger(text) ?? 0;
}

/** What the trim length field shows: the stored value only while it is a number above 0. */
export function lengthFieldText(value: ParamValue | undefined): string {
  return typeof value === "number" && value > 0 ? String(value) : "";
}

/** What the insert position field stores for a typed text: its leading integer, else 0. */
export function indexPositionFromText(text: string): number {
  return leadingInteger(text) ?? 0;
}

/** The floor of a value read as a number (NaN when it is none). */
function floorOf(value: ParamValue | undefined): number {
  if (value === undefined || value === "") return Number.NaN;
  return Math.floor(Number(value));
}

const text = (value: ParamValue | undefined): string => (value === undefined ? "" : String(value));

export type FieldErrors = Record<string, string>;

/** The messages for the form of one type; empty when the rule may be added. */
export function validateRule(id: string, p: RuleParameters): FieldErrors {
  const errors: FieldErrors = {};
  const required = (key: string, message: string) => {
    if (text(p[key]).trim() === "") errors[key] = message;
  };
  switch (ruleTypeOf(id).id) {
    case "prefix":
      required("prefix_string", "Prefix is required.");
      break;
    case "suffix":
      required("suffix_string", "Suffix is required.");
      break;
    case "new_name":
      required("base_name", "Base name is required.");
      break;
    case "remove_text":
    case "replace_text":
      if (text(p.target_string).length === 0) errors.target_string = "Text to find is required.";
      break;
    case "trim_text": {
      const n = floorOf(p.length);
      if (!Number.isFinite(n) || n <= 0) errors.length = "Length must be a positive number.";
      break;
    }
    case "insert_at": {
      required("insert_string", "Text to insert is required.");
      const position = p.index_position;
      const n = position === undefined ? Number.NaN : Number(position);
      if (!Number.isInteger(n) || n < 0) errors.index_position = "Position must be 0 or greater.";
      break;
    }
    case "extension_changer":
      required("new_extension", "New extension is required.");
      break;
  }
  return errors;
}

/** A new applied rule from the chosen type and a copy of the form's values. */
export function appliedRuleOf(id: string, p: RuleParameters): AppliedRule {
  const t = ruleTypeOf(id);
  return { id: t.id, name: t.name, parameters: { ...p } };
}

/** The chain of a preview or run request: each rule's id and parameters. */
export function ruleChainOf(rules: readonly AppliedRule[]): RenameRule[] {
  return rules.map((r) => ({ id: r.id, parameters: { ...r.parameters } }));
}

/** Length in Unicode code points. */
export function codePointLength(s: string): number {
  let n = 0;
  for (const _ of s) n++;
  return n;
}

/**
 * The question to ask before a trim rule is added, or null to add at once:
 * asked when rows are loaded and the trim length exceeds the shortest loaded
 * name.
 */
export function trimLengthQuestion(rule: AppliedRule, loadedNames: readonly string[]): { n: number; m: number } | null {
  if (rule.id !== "trim_text" || loadedNames.length === 0) return null;
  const read = Math.floor(Number(rule.parameters.length));
  const n = Number.isNaN(read) ? 0 : read;
  if (!(n > 0)) return null;
  let m = Infinity;
  for (const name of loadedNames) m = Math.min(m, codePointLength(name));
  return n > m ? { n, m } : null;
}

export function trimLengthMessage(n: number, m: number): string {
  return `The trim length (${n}) is greater than your shortest loaded filename (${m} character${m === 1 ? "" : "s"}). Those names will be left unchanged. Add this rule anyway?`;
}
