import { createRoot } from "react-dom/client";
import "./index.css";
import { PageRoot } from "./PageRoot";
import { blockContextMenu } from "./shell/pageStart";

blockContextMenu(document);
createRoot(document.getElementById("root")!).render(<PageRoot />);
