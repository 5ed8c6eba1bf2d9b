import { afterEach } from "vitest";
import { cleanup } from "@testing-library/react";
import { setBridge } from "../shell/bridge";
import { resetPageStores } from "../shell/stores";

afterEach(() => {
  cleanup();
  setBridge(null);
  resetPageStores();
  document.documentElement.classList.remove("dark");
});
