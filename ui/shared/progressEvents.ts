// Progress events drawn at the pace of the window's frames.
//
//   const stop = followProgressEvent("rename-progress", (payload) => drawBar(payload));
//   ...
//   stop();   // on unmount; also safe before the listening is set up
//
// Events come in batches of thousands during a large batch: an event is
// drawn at once when nothing was drawn for a frame, otherwise the newest one
// at the next frame, so the window goes on drawing.

import { listen, type EventName, type EventPayloads } from "./commands";

export const nextFrame: (draw: () => void) => void =
  typeof requestAnimationFrame === "function" ? (draw) => requestAnimationFrame(draw) : (draw) => setTimeout(draw, 16);
const FRAME_MS = 16;

/** Listens to `name` until the returned function is called; `draw` gets the payloads it should show. */
export function followProgressEvent<E extends EventName>(name: E, draw: (payload: EventPayloads[E]) => void): () => void {
  let stopped = false;
  let stop: (() => void) | null = null;
  let newest: EventPayloads[E] | null = null;
  let framePending = false;
  let drawnAt = -Infinity;
  const drawNewest = () => {
    framePending = false;
    drawnAt = performance.now();
    if (!stopped && newest !== null) draw(newest);
  };
  listen(name, ({ payload }) => {
    newest = payload;
    if (stopped || framePending) return;
    if (performance.now() - drawnAt >= FRAME_MS) return drawNewest();
    framePending = true;
    nextFrame(drawNewest);
  }).then(
    (unlisten) => {
      if (stopped) unlisten();
      else stop = unlisten;
    },
    () => {},
  );
  return () => {
    stopped = true;
    stop?.();
  };
}
