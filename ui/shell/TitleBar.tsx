// The title bar: the drag region (dragRegion.ts), the screens' tabs (locked
// but for the active one while a run goes on) and the window buttons.

import type { MouseEvent } from "react";
import { windowOps } from "../shared/bridge";
import { dragActionFor } from "./dragRegion";
import { appTabs } from "../screens";
import { RENAME_IN_PROGRESS_TOOLTIP } from "./tabs";
import { WindowButtons } from "./WindowButtons";

interface TitleBarProps {
  activeTab: string;
  /** A run is going: every tab but the active one is disabled. */
  locked: boolean;
  onTabClick: (id: string) => void;
}

function onTitleBarMouseDown(event: MouseEvent<HTMLElement>) {
  const action = dragActionFor(event.target, event.button, event.detail);
  if (action === "drag") windowOps.startDragging().catch(() => {});
  else if (action === "toggle-maximize") windowOps.internalToggleMaximize().catch(() => {});
}

export function TitleBar({ activeTab, locked, onTabClick }: TitleBarProps) {
  return (
    <header
      data-drag-region=""
      data-testid="title-bar"
      onMouseDown={onTitleBarMouseDown}
      className="glass relative z-10 flex h-12 shrink-0 select-none items-center gap-2 px-3 shadow-[inset_0_-1px_0_rgb(15_23_42/0.08)] dark:shadow-[inset_0_-1px_0_rgb(255_255_255/0.06)]"
    >
      <div title="Tessaly" className="flex h-12 w-12 shrink-0 items-center justify-center">
        <img src="/logo-28.png" alt="Tessaly" draggable={false} className="pointer-events-none h-12 w-12 object-contain" />
      </div>
      <span className="shrink-0 text-sm font-semibold tracking-tight text-slate-800 dark:text-slate-100">Tessaly</span>
      <nav data-drag-region="false" className="ml-3 flex min-w-0 flex-1 items-center gap-1 self-stretch" aria-label="Screens">
        {appTabs.map((tab) => {
          const active = tab.id === activeTab;
          const disabled = locked && !active;
          const Icon = tab.icon;
          let look = "text-slate-600 hover:bg-slate-900/5 hover:text-slate-900 dark:text-slate-300 dark:hover:bg-white/10 dark:hover:text-white";
          if (active) look = "bg-brand font-medium text-slate-900 shadow-sm";
          else if (disabled) look = "cursor-not-allowed text-slate-600 opacity-40 dark:text-slate-300";
          return (
            <button
              key={tab.id}
              type="button"
              data-drag-region="false"
              data-testid={`tab-${tab.id}`}
              aria-current={active ? "page" : undefined}
              disabled={disabled}
              title={disabled ? RENAME_IN_PROGRESS_TOOLTIP : tab.label}
              onClick={() => onTabClick(tab.id)}
              className={`flex h-8 shrink-0 items-center gap-2 rounded-lg px-3 text-sm transition-colors [&>svg]:h-4 [&>svg]:w-4 ${look}`}
            >
              <Icon />
              <span className="hidden sm:inline">{tab.label}</span>
            </button>
          );
        })}
      </nav>
      <WindowButtons />
    </header>
  );
}
