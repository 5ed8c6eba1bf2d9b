import { afterEach } from "vitest";
import { cleanup } from "@testing-library/react";
import { setBridge } from "../shared/bridge";
import { pageSettingsStore } from "../shared/settings";
import { resetDetailsPanels } from "../shared/detailsPanelState";
import { resetWorkingSets } from "../shared/workingSet";

afterEach(() => {
  cleanup();
  setBridge(null);
  pageSettingsStore.setState({ settings: null });
  resetWorkingSets();
  resetDetailsPanels();
  document.documentElement.classList.remove("dark");
});
