import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render } from "@testing-library/react";
import { VirtualList } from "./VirtualList";

// A resize observer the test reports through.
class FakeResizeObserver {
  static instances: FakeResizeObserver[] = [];
  targets: Element[] = [];
  constructor(private callback: ResizeObserverCallback) {
    FakeResizeObserver.instances.push(this);
  }
  observe(target: Element) {
    this.targets.push(target);
  }
  unobserve() {}
  disconnect() {
    this.targets = [];
  }
  report(height: number) {
    const entries = this.targets.map((target) => ({ target, contentRect: { height, width: 500 } }));
    act(() => this.callback(entries as unknown as ResizeObserverEntry[], this as unknown as ResizeObserver));
  }
}

const realRO = globalThis.ResizeObserver;
beforeEach(() => {
  FakeResizeObserver.instances = [];
  globalThis.ResizeObserver = FakeResizeObserver as unknown as typeof ResizeObserver;
});
afterEach(() => {
  globalThis.ResizeObserver = realRO;
  vi.restoreAllMocks();
});

function rowsShown(root: HTMLElement): number[] {
  return [...root.querySelectorAll("[data-row]")].map((el) => Number(el.getAttribute("data-row")));
}
const range = (a: number, b: number) => Array.from({ length: b - a + 1 }, (_, i) => a + i);
const row = (i: number) => <span data-row={i}>row {i}</span>;

function scrollList(root: HTMLElement, top: number) {
  const scroller = root.querySelector('[role="list"]') as HTMLElement;
  scroller.scrollTop = top;
  fireEvent.scroll(scroller);
}

describe("VirtualList", () => {
  it("draws only its container, with the caller's classes and no fill style, when empty", () => {
    const renderRow = vi.fn(row);
    const { getByTestId } = render(<VirtualList itemCount={0} renderRow={renderRow} className="border-t grow-me" />);
    const container = getByTestId("virtual-list");
    expect(container.className).toBe("border-t grow-me");
    expect(container.style.flexGrow).toBe("");
    expect(container.querySelector('[role="list"]')).toBeNull();
    expect(renderRow).not.toHaveBeenCalled();
  });

  it("with a given height of 250 uses it, attaches no observer and draws rows 0..12", () => {
    const { getByTestId } = render(<VirtualList itemCount={1000} height={250} renderRow={row} />);
    const container = getByTestId("virtual-list");
    expect(FakeResizeObserver.instances).toHaveLength(0);
    expect(container.style.flexGrow).toBe("");
    expect((container.querySelector('[role="list"]') as HTMLElement).style.height).toBe("250px");
    expect(rowsShown(container)).toEqual(range(0, 12));
  });

  it("measures its container: 0 at mount, then each non-zero report of the observer", () => {
    const { getByTestId } = render(<VirtualList itemCount={1000} renderRow={row} />);
    const container = getByTestId("virtual-list");
    expect(container.style.flexGrow).toBe("1");
    // jsdom lays nothing out: the container is 0 px high at mount.
    expect(rowsShown(container)).toEqual(range(0, 5));
    FakeResizeObserver.instances[0].report(320);
    expect(rowsShown(container)).toEqual(range(0, 14));
    FakeResizeObserver.instances[0].report(0);
    expect(rowsShown(container)).toEqual(range(0, 14));
  });

  it("keeps measuring while empty, so rows arriving later use the measured height", () => {
    const view = render(<VirtualList itemCount={0} renderRow={row} />);
    expect(FakeResizeObserver.instances).toHaveLength(1);
    FakeResizeObserver.instances[0].report(160);
    view.rerender(<VirtualList itemCount={100} renderRow={row} />);
    expect(rowsShown(view.getByTestId("virtual-list"))).toEqual(range(0, 9));
  });

  it("draws the window around the scroll offset and keeps the offset across data changes", () => {
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue({ height: 320 } as DOMRect);
    const view = render(<VirtualList itemCount={200} renderRow={row} />);
    const container = view.getByTestId("virtual-list");
    expect(rowsShown(container)).toEqual(range(0, 14));

    act(() => scrollList(container, 100 * 32));
    expect(rowsShown(container)).toEqual(range(95, 114));

    // Another page of rows in the same list: same offset.
    const other = (i: number) => <span data-row={i}>other {i}</span>;
    view.rerender(<VirtualList itemCount={150} renderRow={other} />);
    expect(rowsShown(container)).toEqual(range(95, 114));
    expect(container.querySelector('[data-row="95"]')!.textContent).toBe("other 95");

    // A list that empties and fills again starts at the top.
    view.rerender(<VirtualList itemCount={0} renderRow={other} />);
    view.rerender(<VirtualList itemCount={150} renderRow={other} />);
    expect(rowsShown(container)).toEqual(range(0, 14));
  });

  it("places row i at top i x rowHeight and re-places rows when the height changes", () => {
    const view = render(<VirtualList itemCount={50} height={200} rowHeight={40} renderRow={row} />);
    const wrapper = (i: number) => view.container.querySelector(`[data-row="${i}"]`)!.parentElement!;
    expect(wrapper(3).style.top).toBe("120px");
    expect(wrapper(3).style.height).toBe("40px");
    expect(wrapper(3).childElementCount).toBe(1);
    view.rerender(<VirtualList itemCount={50} height={200} rowHeight={28} renderRow={row} />);
    expect(wrapper(3).style.top).toBe("84px");
  });
});
