// Which screen's details panel is open, per tab, for the page's life (all
// open at first). Each screen reads and flips only its own entry.

import { create } from "zustand";
import type { TabId } from "./screen";

const ALL_PANELS_OPEN: Readonly<Record<TabId, boolean>> = Object.freeze({
  system_renamer: true,
  media_renamer: true,
  music_fixer: true,
});

export interface DetailsPanelState {
  openByTab: Record<TabId, boolean>;
  setPreviewOpen: (tab: TabId, open: boolean) => void;
}

export const previewPanelStore = create<DetailsPanelState>()((set) => ({
  openByTab: { ...ALL_PANELS_OPEN },
  setPreviewOpen: (tab, open) => set((s) => ({ openByTab: { ...s.openByTab, [tab]: open } })),
}));

/** The open flag of one tab's panel and the action that flips it. */
export function useDetailsPanel(tab: TabId): { open: boolean; toggle: () => void } {
  const open = previewPanelStore((s) => s.openByTab[tab]);
  const toggle = () => {
    const { openByTab, setPreviewOpen } = previewPanelStore.getState();
    setPreviewOpen(tab, !openByTab[tab]);
  };
  return { open, toggle };
}

/** Opens every panel again (tests; a fresh page starts so). */
export function resetDetailsPanels(): void {
  previewPanelStore.setState({ openByTab: { ...ALL_PANELS_OPEN } });
}
