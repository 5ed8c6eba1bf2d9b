// The content of the screen's details panel: the focused file's picture and
// its six details, inside the shared panel frame.
//
// Test ids: those of DetailsPanelFrame, details-image, details-message,
// detail-{name|directory|size|extension|created|modified}.

import { memo } from "react";
import { local_file_url } from "../shared/bridge";
import { DetailsPanelFrame } from "../shared/DetailsPanelFrame";
import { useDetailsPanel } from "../shared/detailsPanelState";
import { FileDetailRows } from "../shared/FileDetails";
import { is_image_path } from "../shared/imagePath";
import { useScreen, type SystemRenamerStore } from "./screenStore";

/** Drawn again only for its own store fields, not for every change of the screen. */
export const DetailsPanel = memo(function DetailsPanel({ store }: { store: SystemRenamerStore }) {
  const panel = useDetailsPanel("system_renamer");
  const focusedPath = useScreen(store, (s) => s.focusedPath);
  const metadata = useScreen(store, (s) => s.fileMetadata);
  const imageFailed = useScreen(store, (s) => s.imageFailed);
  const hasRows = useScreen(store, (s) => s.listRows.length > 0);

  let picture;
  if (focusedPath !== null && is_image_path(focusedPath)) {
    picture = imageFailed ? (
      <p className="m-0 text-sm text-slate-500 dark:text-slate-400" data-testid="details-message">
        Preview unavailable
      </p>
    ) : (
      <img
        key={focusedPath}
        src={local_file_url(focusedPath)}
        alt={metadata?.name || "Selected file"}
        className="max-h-[240px] max-w-full object-contain"
        onError={() => store.getState().setImageFailed()}
        data-testid="details-image"
      />
    );
  } else {
    const message = !hasRows
      ? "Add files to see details and preview."
      : focusedPath !== null
        ? "Select an image file for preview."
        : "Select a row to see details and preview.";
    picture = (
      <p className="m-0 px-2 text-center text-sm text-slate-500 dark:text-slate-400" data-testid="details-message">
        {message}
      </p>
    );
  }

  return (
    <DetailsPanelFrame open={panel.open} onToggle={panel.toggle}>
      <div className="flex flex-col gap-3 p-3">
        <div className="flex min-h-[120px] items-center justify-center rounded-lg bg-slate-50 dark:bg-slate-800">{picture}</div>
        <dl className="m-0 flex flex-col gap-2">
          <FileDetailRows metadata={metadata} />
        </dl>
      </div>
    </DetailsPanelFrame>
  );
});
