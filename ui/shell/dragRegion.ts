// The title bar's drag region. The title bar carries `data-drag-region`; the tab
// strip and its buttons carry `data-drag-region="false"`. A press acts only on
// an element that itself carries the marking with another value than "false",
// so its children (logo, name) never start a drag.

export type DragAction = "drag" | "toggle-maximize" | null;

export function dragActionFor(target: EventTarget | null, button: number, clickCount: number): DragAction {
  if (button !== 0 || !(target instanceof Element)) return null;
  const mark = target.getAttribute("data-drag-region");
  if (mark === null || mark === "false") return null;
  return clickCount === 2 ? "toggle-maximize" : "drag";
}
