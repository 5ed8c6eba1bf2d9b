import { fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { RuleBuilder } from "./RuleBuilder";
import type { AppliedRule } from "./rules";

/** The builder over a list it owns, as the screen would. */
function Host({ disabled = false, initial = [] as AppliedRule[], onAdd = vi.fn() }) {
  const [rules, setRules] = useState<AppliedRule[]>(initial);
  const [reset, setReset] = useState(0);
  return (
    <>
      <RuleBuilder
        appliedRules={rules}
        onAddRule={(r) => {
          onAdd(r);
          setRules((l) => [...l, r]);
        }}
        onRemoveRule={(i) => setRules((l) => l.filter((_, j) => j !== i))}
        disabled={disabled}
        resetSignal={reset}
      />
      <button type="button" onClick={() => setReset((n) => n + 1)}>
        reset
      </button>
    </>
  );
}

const choose = (id: string) => fireEvent.change(screen.getByTestId("rule-type"), { target: { value: id } });
const type = (key: string, value: string) => fireEvent.change(screen.getByTestId(`rule-field-${key}`), { target: { value } });
const add = () => fireEvent.click(screen.getByTestId("rule-add"));
const error = (key: string) => screen.queryByTestId(`rule-error-${key}`)?.textContent ?? null;
const names = () => screen.queryAllByTestId("applied-rule").map((li) => li.firstChild!.textContent);

describe("RuleBuilder", () => {
  it("starts on New Name with the twelve types offered", () => {
    render(<Host />);
    const picker = screen.getByTestId("rule-type") as HTMLSelectElement;
    expect(picker.value).toBe("new_name");
    expect([...picker.options].map((o) => o.text)).toHaveLength(12);
    expect(screen.getByTestId("rules-empty").textContent).toBe("No rules applied yet.");
    expect(screen.queryByTestId("rules-clear")).toBeNull();
  });

  it("trim: refused without a length or with 0, accepted with 300, and the field empties after adding", () => {
    const onAdd = vi.fn();
    render(<Host onAdd={onAdd} />);
    choose("trim_text");
    add();
    expect(error("length")).toBe("Length must be a positive number.");
    type("length", "0");
    add();
    expect(error("length")).toBe("Length must be a positive number.");
    type("length", "300");
    add();
    expect(error("length")).toBeNull();
    expect(onAdd).toHaveBeenCalledWith({ id: "trim_text", name: "Trim Text", parameters: { position: "End of the Name", length: 300 } });
    expect((screen.getByTestId("rule-field-length") as HTMLInputElement).value).toBe("");
  });

  it("a prefix of spaces is refused; after an add the prefix field keeps its text", () => {
    const onAdd = vi.fn();
    render(<Host onAdd={onAdd} />);
    choose("prefix");
    type("prefix_string", "   ");
    add();
    expect(error("prefix_string")).toBe("Prefix is required.");
    type("prefix_string", " IMG_");
    add();
    expect(onAdd.mock.calls[0][0].parameters).toEqual({ prefix_string: " IMG_" });
    expect((screen.getByTestId("rule-field-prefix_string") as HTMLInputElement).value).toBe(" IMG_");
  });

  it("switching type drops what was typed; a message stays under a field of that name", () => {
    render(<Host />);
    choose("prefix");
    type("prefix_string", "abc");
    choose("suffix");
    choose("prefix");
    expect((screen.getByTestId("rule-field-prefix_string") as HTMLInputElement).value).toBe("");
    choose("remove_text");
    add();
    expect(error("target_string")).toBe("Text to find is required.");
    choose("replace_text");
    expect(error("target_string")).toBe("Text to find is required.");
  });

  it("a one-space target is sent as typed; insert shows both messages at once", () => {
    const onAdd = vi.fn();
    render(<Host onAdd={onAdd} />);
    choose("remove_text");
    type("target_string", " ");
    add();
    expect(onAdd.mock.calls[0][0].parameters).toEqual({ target_string: " ", occurrence: "All", ignore_case: false, use_regex: false });
    choose("insert_at");
    type("index_position", "-1");
    add();
    expect(error("insert_string")).toBe("Text to insert is required.");
    expect(error("index_position")).toBe("Position must be 0 or greater.");
  });

  it("types without fields add their defaults", () => {
    const onAdd = vi.fn();
    render(<Host onAdd={onAdd} />);
    choose("numbering");
    expect(screen.getByText("Use default parameters or add rule to apply.")).toBeTruthy();
    add();
    expect(onAdd.mock.calls[0][0].parameters).toEqual({
      separator: "Hyphen (-)", start_value: 1, step_value: 1, padding_zeros: 0, position: "End",
    });
  });

  it("Clear rules removes every entry, last first, and keeps the form", () => {
    const removed: number[] = [];
    const rules: AppliedRule[] = ["a", "b", "c"].map((s) => ({ id: "prefix", name: "Add Prefix", parameters: { prefix_string: s } }));
    render(<RuleBuilder appliedRules={rules} onAddRule={() => {}} onRemoveRule={(i) => removed.push(i)} />);
    choose("suffix");
    fireEvent.click(screen.getByTestId("rules-clear"));
    expect(removed).toEqual([2, 1, 0]);
    expect((screen.getByTestId("rule-type") as HTMLSelectElement).value).toBe("suffix");
  });

  it("✕ removes its line; the reset signal returns to New Name and clears the messages", () => {
    render(<Host initial={["x", "y"].map((s) => ({ id: "prefix", name: s, parameters: {} }))} />);
    fireEvent.click(screen.getAllByTestId("applied-rule-remove")[0]);
    expect(names()).toEqual(["y"]);
    expect(screen.getAllByTestId("applied-rule-remove")[0].getAttribute("title")).toBe("Remove rule");
    choose("prefix");
    add();
    expect(error("prefix_string")).not.toBeNull();
    fireEvent.click(screen.getByText("reset"));
    expect((screen.getByTestId("rule-type") as HTMLSelectElement).value).toBe("new_name");
    expect(error("prefix_string")).toBeNull();
  });

  it("while disabled nothing changes", () => {
    const onAdd = vi.fn();
    const onRemove = vi.fn();
    const rules: AppliedRule[] = [{ id: "prefix", name: "Add Prefix", parameters: { prefix_string: "a" } }];
    render(<RuleBuilder appliedRules={rules} onAddRule={onAdd} onRemoveRule={onRemove} disabled />);
    choose("prefix");
    expect((screen.getByTestId("rule-type") as HTMLSelectElement).value).toBe("new_name");
    type("base_name", "x");
    expect((screen.getByTestId("rule-field-base_name") as HTMLInputElement).value).toBe("");
    add();
    fireEvent.click(screen.getByTestId("applied-rule-remove"));
    fireEvent.click(screen.getByTestId("rules-clear"));
    expect(onAdd).not.toHaveBeenCalled();
    expect(onRemove).not.toHaveBeenCalled();
    expect(screen.getByTestId("rule-builder").className).toContain("pointer-events-none");
  });
});
