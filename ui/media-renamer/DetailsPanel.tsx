// The details panel of the focused row: the photo (at most 280 px high,
// scaled to fit), its EXIF values and the file's details, inside the shared
// panel frame with the System Renamer's widths and labels.
//
// Test ids: those of DetailsPanelFrame, details-image, details-message,
// detail-{taken|source|camera|dimensions|gps|name|directory|size|extension|created|modified}.

import { local_file_url } from "../shared/bridge";
import { DetailsPanelFrame } from "../shared/DetailsPanelFrame";
import { useDetailsPanel } from "../shared/detailsPanelState";
import { Detail, FileDetailRows } from "../shared/FileDetails";
import { is_image_path } from "../shared/imagePath";
import { isVideoPath, videoExtensionsOf } from "./facts";
import { cameraText, dateCell, dimensionsText, gpsText } from "./rowText";
import { useScreen, type MediaRenamerStore } from "./screenStore";

const SOURCE_TEXT = { exif: "EXIF", file: "File modification time", none: "" } as const;

function Message({ text }: { text: string }) {
  return (
    <p className="m-0 px-2 text-center text-sm text-slate-500 dark:text-slate-400" data-testid="details-message">
      {text}
    </p>
  );
}

export function DetailsPanel({ store }: { store: MediaRenamerStore }) {
  const panel = useDetailsPanel("media_renamer");
  const focusedPath = useScreen(store, (s) => s.focusedPath);
  const metadata = useScreen(store, (s) => s.fileMetadata);
  const imageFailed = useScreen(store, (s) => s.imageFailed);
  const facts = useScreen(store, (s) => (s.focusedPath === null ? undefined : s.facts.get(s.focusedPath)));
  const hasRows = useScreen(store, (s) => s.listRows.length > 0);
  const videos = videoExtensionsOf(useScreen(store, (s) => s.extensionCatalog));
  const exif = facts?.exif;

  let picture;
  if (focusedPath === null) picture = <Message text={hasRows ? "Select a row to see details and preview." : "Add photos to see details and preview."} />;
  else if (isVideoPath(focusedPath, videos)) picture = <Message text="Video (preview not shown)" />;
  else if (imageFailed || !is_image_path(focusedPath)) picture = <Message text="Preview unavailable" />;
  else
    picture = (
      <img
        key={focusedPath}
        src={local_file_url(focusedPath)}
        alt={metadata?.name || "Selected photo"}
        className="max-h-[280px] max-w-full object-contain"
        onError={() => store.getState().setImageFailed()}
        data-testid="details-image"
      />
    );

  return (
    <DetailsPanelFrame open={panel.open} onToggle={panel.toggle}>
      <div className="flex flex-col gap-3 p-3">
        <div className="flex min-h-[120px] items-center justify-center rounded-lg bg-slate-50 dark:bg-slate-800">{picture}</div>
        {focusedPath !== null && (
          <dl className="m-0 flex flex-col gap-2">
            <Detail label="Date Taken" value={facts ? dateCell(facts) : null} id="taken" />
            <Detail label="Date Source" value={facts ? SOURCE_TEXT[facts.dateSource] : null} id="source" />
            <Detail label="Camera" value={cameraText(exif)} id="camera" />
            <Detail label="Dimensions" value={dimensionsText(exif)} id="dimensions" />
            <Detail label="GPS" value={gpsText(exif)} id="gps" />
            <FileDetailRows metadata={metadata} />
          </dl>
        )}
      </div>
    </DetailsPanelFrame>
  );
}
