import { describe, expect, it } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { DetailsPanelFrame } from "./DetailsPanelFrame";
import { previewPanelStore, useDetailsPanel } from "./detailsPanelState";

function MediaPanel() {
  const panel = useDetailsPanel("media_renamer");
  return (
    <DetailsPanelFrame open={panel.open} onToggle={panel.toggle}>
      <p>details</p>
    </DetailsPanelFrame>
  );
}

const frame = () => screen.getByTestId("details-panel");
const toggle = () => screen.getByTestId("details-panel-toggle");

describe("DetailsPanelFrame", () => {
  it("is 280 px wide with its content while open and 28 px without it while closed, flipping its tab's entry only", () => {
    render(<MediaPanel />);
    expect(frame().style.width).toBe("280px");
    expect(frame().className).toContain("duration-200");
    expect(toggle().title).toBe("Collapse preview");
    expect(toggle().textContent).toBe("Hide Preview▶");
    expect(screen.getByText("details")).toBeTruthy();

    act(() => fireEvent.click(toggle()));
    expect(previewPanelStore.getState().openByTab).toEqual({ system_renamer: true, media_renamer: false, music_fixer: true });
    expect(frame().style.width).toBe("28px");
    expect(toggle().title).toBe("Expand preview");
    expect(toggle().textContent).toBe("◀Show Preview");
    expect(screen.queryByText("details")).toBeNull();

    act(() => fireEvent.click(toggle()));
    expect(previewPanelStore.getState().openByTab.media_renamer).toBe(true);
    expect(screen.getByText("details")).toBeTruthy();
  });

  it("follows a change of the store made elsewhere", () => {
    render(<MediaPanel />);
    act(() => previewPanelStore.getState().setPreviewOpen("media_renamer", false));
    expect(frame().getAttribute("data-open")).toBe("false");
  });
});
