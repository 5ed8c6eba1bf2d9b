// A vertical list of fixed-height rows of which only those in view, plus five
// on each side, exist in the document. It measures its own container (300 px
// until the first measurement) unless given a height.

import { useLayoutEffect, useRef, useState, type CSSProperties, type ReactNode } from "react";
import { List, type RowComponentProps } from "react-window";

export const defaultRowHeight = 32;
const OVERSCAN = 5;
const HEIGHT_BEFORE_MEASURING = 300;

export interface VirtualListProps {
  itemCount: number;
  /** Fixed height in px; absent: the list fills its parent and measures itself. */
  height?: number | null;
  rowHeight?: number;
  renderRow: (index: number) => ReactNode;
  className?: string;
}

interface RowProps {
  renderRow: (index: number) => ReactNode;
  rowHeight: number;
}

function Row({ index, renderRow, rowHeight, ariaAttributes }: RowComponentProps<RowProps>) {
  return (
    <div {...ariaAttributes} style={{ position: "absolute", left: 0, top: index * rowHeight, width: "100%", height: rowHeight }}>
      {renderRow(index)}
    </div>
  );
}

const FILL: CSSProperties = { flex: "1 1 0%", minHeight: 0 };
const PLAIN: CSSProperties = { minHeight: 0 };

export function VirtualList({ itemCount, height, rowHeight = defaultRowHeight, renderRow, className = "" }: VirtualListProps) {
  const fixed = height !== undefined && height !== null;
  const [listHeight, setListHeight] = useState<number>(fixed ? height : HEIGHT_BEFORE_MEASURING);
  const containerRef = useRef<HTMLDivElement>(null);

  useLayoutEffect(() => {
    if (fixed) {
      setListHeight(height);
      return;
    }
    const container = containerRef.current;
    if (!container) return;
    setListHeight(container.getBoundingClientRect().height);
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver((entries) => {
      for (const entry of entries) {
        const measured = entry.contentRect.height;
        if (measured !== 0) setListHeight(measured);
      }
    });
    observer.observe(container);
    return () => observer.disconnect();
  }, [fixed, height]);

  const filled = itemCount > 0 && !fixed;
  return (
    <div ref={containerRef} className={className} style={filled ? FILL : PLAIN} data-testid="virtual-list">
      {itemCount > 0 && (
        <List
          rowComponent={Row}
          rowCount={itemCount}
          rowHeight={rowHeight}
          rowProps={{ renderRow, rowHeight }}
          overscanCount={OVERSCAN}
          style={{ height: listHeight, width: "100%", maxHeight: "none", overflowX: "hidden", overflowY: "auto" }}
        />
      )}
    </div>
  );
}
