import { describe, expect, it } from "vitest";
import { render, waitFor } from "@testing-library/react";
import { PageRoot } from "./PageRoot";
import { blockContextMenu } from "./shell/pageStart";
import { defaultAppSettings, pageSettingsStore } from "./shared/settings";
import { installFakeBridge } from "./tests/fakeBridge";

describe("page start", () => {
  it("loads the settings once and asks once to maximise, ignoring the refusal", async () => {
    const stored = { ...defaultAppSettings(), auto_check_updates: false };
    const fake = installFakeBridge({ get_app_settings: stored, "plugin:app|version": "3.0.0" }).fail(
      "plugin:window|maximize",
      "Command plugin:window|maximize not allowed by ACL",
    );
    const view = render(<PageRoot />);
    view.rerender(<PageRoot />);
    await waitFor(() => expect(pageSettingsStore.getState().settings).toBe(stored));
    expect(fake.callsOf("get_app_settings")).toHaveLength(1);
    expect(fake.callsOf("plugin:window|maximize")).toHaveLength(1);
  });

  it("blocks the context menu everywhere, text fields included", () => {
    blockContextMenu(document);
    const input = document.createElement("input");
    document.body.appendChild(input);
    const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
    input.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    input.remove();
  });
});
