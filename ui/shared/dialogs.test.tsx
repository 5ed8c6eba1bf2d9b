import { describe, expect, it, vi } from "vitest";
import { fireEvent, render, screen } from "@testing-library/react";
import { ConfirmDialog } from "./ConfirmDialog";
import { AlertDialog } from "./AlertDialog";

const buttonTexts = () => screen.queryAllByRole("button").map((b) => b.textContent);

describe("ConfirmDialog", () => {
  it("draws nothing while closed", () => {
    const { container } = render(
      <ConfirmDialog open={false} title="t" message="m" onConfirm={() => {}} onCancel={() => {}} />,
    );
    expect(container.innerHTML).toBe("");
  });

  it("is a modal labelled by its heading, with Cancel then Continue by default", () => {
    render(<ConfirmDialog open title="Delete macro?" message="Gone for good." onConfirm={() => {}} onCancel={() => {}} />);
    const dialog = screen.getByRole("dialog");
    expect(dialog.getAttribute("aria-modal")).toBe("true");
    expect(dialog.getAttribute("aria-labelledby")).toBe("confirm-modal-title");
    expect(document.getElementById("confirm-modal-title")!.textContent).toBe("Delete macro?");
    expect(buttonTexts()).toEqual(["Cancel", "Continue"]);
  });

  it.each([
    ["a label and an action", { extraButtonLabel: "Later", onExtraButton: () => {} }, ["No", "Later", "Yes"]],
    ["a label without an action", { extraButtonLabel: "Later" }, ["No", "Yes"]],
    ["an action without a label", { onExtraButton: () => {} }, ["No", "Yes"]],
    ["an empty label", { extraButtonLabel: "", onExtraButton: () => {} }, ["No", "Yes"]],
    ["hideCancelButton", { hideCancelButton: true }, ["Yes"]],
  ])("third button rule: %s", (_name, extra, expected) => {
    render(
      <ConfirmDialog open title="t" message="m" confirmLabel="Yes" cancelLabel="No" onConfirm={() => {}} onCancel={() => {}} {...extra} />,
    );
    expect(buttonTexts()).toEqual(expected);
  });

  it("runs onCancel on an overlay click (even without a cancel button), never on a panel click or Escape", () => {
    const onCancel = vi.fn();
    const onConfirm = vi.fn();
    render(<ConfirmDialog open hideCancelButton title="t" message="m" onConfirm={onConfirm} onCancel={onCancel} />);
    fireEvent.click(screen.getByText("m"));
    fireEvent.keyDown(document.body, { key: "Escape" });
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Enter" });
    expect(onCancel).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("dialog"));
    expect(onCancel).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByText("Continue"));
    expect(onConfirm).toHaveBeenCalledTimes(1);
  });
});

describe("AlertDialog", () => {
  it("shows only heading and message while loading, and then ignores the backdrop if told to", () => {
    const onClose = vi.fn();
    render(<AlertDialog open loading dismissOnBackdrop={false} title="Check for updates" message="Checking…" onClose={onClose} />);
    expect(buttonTexts()).toEqual([]);
    expect(screen.getByRole("dialog").getAttribute("aria-labelledby")).toBe("alert-modal-title");
    fireEvent.click(screen.getByRole("dialog"));
    expect(onClose).not.toHaveBeenCalled();
  });

  it.each([
    ["label and action", { secondaryLabel: "Download", onSecondary: () => {} }, ["Download", "Close"], true],
    ["label without action", { secondaryLabel: "Download" }, ["Close"], true],
    ["neither", {}, ["Close"], false],
  ])("second action rule: %s", (_name, extra, expected, okOutlined) => {
    render(<AlertDialog open title="t" message="m" okLabel="Close" onClose={() => {}} {...extra} />);
    expect(buttonTexts()).toEqual(expected);
    const ok = screen.getByText("Close");
    expect(ok.className.includes("border")).toBe(okOutlined);
    expect(ok.className.includes("bg-brand")).toBe(!okOutlined);
  });

  it("closes on the backdrop by default and runs the second action without closing", () => {
    const onClose = vi.fn();
    const onSecondary = vi.fn();
    render(<AlertDialog open title="t" message="m" onClose={onClose} secondaryLabel="Go" onSecondary={onSecondary} />);
    fireEvent.click(screen.getByText("Go"));
    expect(onSecondary).toHaveBeenCalledTimes(1);
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("dialog"));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("keeps line breaks in its message where ConfirmDialog runs them together", () => {
    const message = "first line\n\nsecond line";
    render(<AlertDialog open title="a" message={message} onClose={() => {}} />);
    const alertText = screen.getByTestId("alert-dialog-message");
    expect(alertText.textContent).toBe(message);
    expect(alertText.className).toContain("whitespace-pre-wrap");
    render(<ConfirmDialog open title="c" message={message} onConfirm={() => {}} onCancel={() => {}} />);
    expect(screen.getByText(/first line/, { selector: "p:not([data-testid])" }).className).not.toContain("whitespace-pre");
  });
});
