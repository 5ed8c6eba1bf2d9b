// The page's entry point: blocks the web view's own context menu and mounts
// the page's root.

import { createRoot } from "react-dom/client";
import "./index.css";
import { PageRoot } from "./PageRoot";
import { blockContextMenu } from "./shell/pageStart";

blockContextMenu(document);
createRoot(document.getElementById("root")!).render(<PageRoot />);
