import { afterEach } from "vitest";
import { cleanup } from "@testing-library/react";
import { setBridge } from "../shared/bridge";
import { pageSettingsStore } from "../shared/settings";
import { resetPreviewPanels } from "../shared/previewPanel";
import { resetWorkingSets } from "../shared/workingSet";

afterEach(() => {
  cleanup();
  setBridge(null);
  pageSettingsStore.setState({ settings: null });
  resetWorkingSets();
  resetPreviewPanels();
  document.documentElement.classList.remove("dark");
});
