// What the page does to the document once at start (main.tsx).

/** Cancels the web view's own context menu everywhere in the page. */
export function blockContextMenu(target: Document = document): void {
  target.addEventListener("contextmenu", (event) => event.preventDefault());
}
