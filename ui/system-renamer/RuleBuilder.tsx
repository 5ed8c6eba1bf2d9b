// RuleBuilder: step "2" of the screen. The type picker, the chosen type's
// form with its checks, "+ Add Rule", and the applied list, which belongs to
// the screen (shown read-only; changes go through onAddRule / onRemoveRule).
//
// Test ids: rule-builder, rule-type, rule-field-{parameter}, rule-error-{parameter},
// rule-add, rules-clear, applied-rule, applied-rule-remove, rules-empty.

import { useEffect, useState, type ReactNode } from "react";
import {
  RULE_TYPES,
  appliedRuleOf,
  freshParameters,
  indexPositionFromText,
  lengthFieldText,
  lengthFromText,
  ruleTypeOf,
  validateRule,
  type AppliedRule,
  type FieldErrors,
  type ParamValue,
  type RuleParameters,
} from "./rules";

export interface RuleBuilderProps {
  appliedRules: readonly AppliedRule[];
  onAddRule: (rule: AppliedRule) => void;
  onRemoveRule: (index: number) => void;
  disabled?: boolean;
  resetSignal?: number;
}

const FIELD =
  "w-full rounded-md border border-slate-300 bg-white px-2 py-1 text-sm text-slate-900 dark:border-slate-600 dark:bg-slate-900 dark:text-slate-100";
/** Types whose form is one text field: its label and parameter. */
const SINGLE_TEXT_FIELD: Record<string, [string, string]> = {
  prefix: ["Prefix:", "prefix_string"],
  suffix: ["Suffix:", "suffix_string"],
  new_name: ["Base name:", "base_name"],
  extension_changer: ["New extension:", "new_extension"],
};
const LABEL = "mb-1 block text-xs font-medium text-slate-600 dark:text-slate-300";

function Field({ label, name, errors, children }: { label: string; name: string; errors: FieldErrors; children: ReactNode }) {
  return (
    <label className="block">
      <span className={LABEL}>{label}</span>
      {children}
      {errors[name] && (
        <span className="mt-1 block text-xs text-red-600 dark:text-red-400" data-testid={`rule-error-${name}`}>
          {errors[name]}
        </span>
      )}
    </label>
  );
}

export function RuleBuilder({ appliedRules, onAddRule, onRemoveRule, disabled = false, resetSignal = 0 }: RuleBuilderProps) {
  const [selectedTypeId, setSelectedTypeId] = useState(RULE_TYPES[0].id);
  const [formParameters, setFormParameters] = useState<RuleParameters>(() => freshParameters(RULE_TYPES[0].id));
  const [fieldErrors, setFieldErrors] = useState<FieldErrors>({});
  const typeId = ruleTypeOf(selectedTypeId).id;

  useEffect(() => {
    if (resetSignal <= 0) return;
    setSelectedTypeId(RULE_TYPES[0].id);
    setFormParameters(freshParameters(RULE_TYPES[0].id));
    setFieldErrors({});
  }, [resetSignal]);

  const setParam = (key: string, value: ParamValue) => {
    if (disabled) return;
    setFormParameters((p) => ({ ...p, [key]: value }));
  };
  const chooseType = (id: string) => {
    if (disabled) return;
    setSelectedTypeId(id);
    setFormParameters(freshParameters(id));
  };
  const add = () => {
    if (disabled) return;
    const errors = validateRule(typeId, formParameters);
    setFieldErrors(errors);
    if (Object.keys(errors).length > 0) return;
    onAddRule(appliedRuleOf(typeId, formParameters));
    setFieldErrors({});
    if (typeId === "trim_text") setFormParameters(freshParameters("trim_text"));
  };
  const remove = (index: number) => {
    if (!disabled) onRemoveRule(index);
  };
  const clearAll = () => {
    if (disabled) return;
    for (let i = appliedRules.length - 1; i >= 0; i--) onRemoveRule(i);
  };

  const text = (label: string, key: string) => (
    <Field label={label} name={key} errors={fieldErrors}>
      <input
        type="text"
        className={FIELD}
        value={String(formParameters[key] ?? "")}
        onChange={(e) => setParam(key, e.target.value)}
        data-testid={`rule-field-${key}`}
      />
    </Field>
  );
  const ignoreCase = (
    <label className="flex items-center gap-2 text-sm text-slate-700 dark:text-slate-300">
      <input
        type="checkbox"
        checked={formParameters.ignore_case === true}
        onChange={(e) => setParam("ignore_case", e.target.checked)}
        data-testid="rule-field-ignore_case"
      />
      Ignore case while searching
    </label>
  );

  let form: ReactNode;
  switch (typeId) {
    case "trim_text":
      form = (
        <>
          <Field label="Length:" name="length" errors={fieldErrors}>
            <input
              type="number"
              min={1}
              max={255}
              placeholder="Enter number of characters"
              className={FIELD}
              value={lengthFieldText(formParameters.length)}
              onChange={(e) => setParam("length", lengthFromText(e.target.value))}
              data-testid="rule-field-length"
            />
          </Field>
          <fieldset className="m-0 border-0 p-0">
            <legend className={LABEL}>Position:</legend>
            {["Start of the Name", "End of the Name"].map((position) => (
              <label key={position} className="mr-3 inline-flex items-center gap-1 text-sm text-slate-700 dark:text-slate-300">
                <input
                  type="radio"
                  name="trim-position"
                  checked={formParameters.position === position}
                  onChange={() => setParam("position", position)}
                />
                {position}
              </label>
            ))}
          </fieldset>
        </>
      );
      break;
    case "remove_text":
      form = (
        <>
          {text("Target string:", "target_string")}
          <Field label="Occurrence:" name="occurrence" errors={fieldErrors}>
            <select
              className={FIELD}
              value={String(formParameters.occurrence ?? "All")}
              onChange={(e) => setParam("occurrence", e.target.value)}
              data-testid="rule-field-occurrence"
            >
              {["First", "Last", "All"].map((o) => (
                <option key={o} value={o}>
                  {o}
                </option>
              ))}
            </select>
          </Field>
          {ignoreCase}
        </>
      );
      break;
    case "replace_text":
      form = (
        <>
          {text("Find:", "target_string")}
          {text("Replace with:", "replacement_string")}
          {ignoreCase}
        </>
      );
      break;
    case "insert_at":
      form = (
        <>
          {text("Text to insert:", "insert_string")}
          <Field label="Position (0-based index):" name="index_position" errors={fieldErrors}>
            <input
              type="number"
              min={0}
              className={FIELD}
              value={String(formParameters.index_position ?? 0)}
              onChange={(e) => setParam("index_position", indexPositionFromText(e.target.value))}
              data-testid="rule-field-index_position"
            />
          </Field>
        </>
      );
      break;
    default:
      form = SINGLE_TEXT_FIELD[typeId] ? (
        text(...SINGLE_TEXT_FIELD[typeId])
      ) : (
        <p className="m-0 text-xs text-slate-500 dark:text-slate-400">Use default parameters or add rule to apply.</p>
      );
  }

  return (
    <div
      className={`flex min-h-0 flex-col gap-3 ${disabled ? "pointer-events-none opacity-60" : ""}`}
      aria-disabled={disabled}
      data-testid="rule-builder"
    >
      <fieldset disabled={disabled} className="m-0 flex flex-col gap-3 border-0 p-0">
        <label className="block">
          <span className={LABEL}>Rule type</span>
          <select className={FIELD} value={typeId} onChange={(e) => chooseType(e.target.value)} data-testid="rule-type">
            {RULE_TYPES.map((t) => (
              <option key={t.id} value={t.id}>
                {t.name}
              </option>
            ))}
          </select>
        </label>
        {form}
        <button
          type="button"
          onClick={add}
          className="rounded-lg bg-brand px-3 py-1.5 text-sm font-medium text-slate-900 hover:bg-brand-dark"
          data-testid="rule-add"
        >
          + Add Rule
        </button>
        <div className="flex items-center justify-between">
          <h4 className="m-0 text-sm font-semibold text-slate-800 dark:text-slate-100">Applied Rules</h4>
          {appliedRules.length > 0 && (
            <button
              type="button"
              onClick={clearAll}
              className="text-xs text-blue-600 hover:underline dark:text-blue-400"
              data-testid="rules-clear"
            >
              Clear rules
            </button>
          )}
        </div>
        {appliedRules.length === 0 ? (
          <p className="m-0 text-xs text-slate-500 dark:text-slate-400" data-testid="rules-empty">
            No rules applied yet.
          </p>
        ) : (
          <ol className="m-0 flex list-none flex-col gap-1 p-0">
            {appliedRules.map((rule, i) => (
              <li
                key={i}
                className="flex items-center justify-between rounded-md border border-slate-200 px-2 py-1 text-sm text-slate-800 dark:border-slate-700 dark:text-slate-200"
                data-testid="applied-rule"
              >
                <span className="truncate">{rule.name}</span>
                <button
                  type="button"
                  title="Remove rule"
                  aria-label="Remove"
                  onClick={() => remove(i)}
                  className="ml-2 text-slate-500 hover:text-red-600 dark:text-slate-400"
                  data-testid="applied-rule-remove"
                >
                  ✕
                </button>
              </li>
            ))}
          </ol>
        )}
      </fieldset>
    </div>
  );
}
