// "Crop Image": the cropper of a picked picture. Loaded with its library only when a picture is
// picked (see ImageField).
import { useEffect, useId, useMemo, useRef, useState, type SyntheticEvent } from "react";
import ReactCrop, { centerCrop, makeAspectCrop, type PercentCrop } from "react-image-crop";
import "react-image-crop/dist/ReactCrop.css";
import { Button } from "../ui/button";
import { Dialog, DialogFooter } from "../ui/dialog";
import type { CropArea } from "./processing";

export interface CropDialogProps {
  file: File;
  /** Width over height of the crop; without one the crop is a circle. */
  aspectRatio?: number;
  busy: boolean;
  onCancel: () => void;
  /** The chosen rectangle in the picture's own pixels. */
  onSave: (area: CropArea) => void;
}

/** The largest centred crop of the given ratio (a square for the circle), in percent. */
function initialCrop(width: number, height: number, aspect: number): PercentCrop {
  return centerCrop(makeAspectCrop({ unit: "%", width: 90 }, aspect, width, height), width, height);
}

export default function CropDialog({ file, aspectRatio, busy, onCancel, onSave }: CropDialogProps) {
  const zoomId = useId();
  const url = useMemo(() => URL.createObjectURL(file), [file]);
  useEffect(() => () => URL.revokeObjectURL(url), [url]);
  const image = useRef<HTMLImageElement>(null);
  const [crop, setCrop] = useState<PercentCrop>();
  const [zoom, setZoom] = useState(1);
  const aspect = aspectRatio ?? 1;

  const handleLoad = (event: SyntheticEvent<HTMLImageElement>) => {
    const { width, height } = event.currentTarget;
    setCrop(initialCrop(width, height, aspect));
  };

  const handleSave = () => {
    const element = image.current;
    if (!element || !crop) return;
    // Percentages of the shown picture are the same percentages of the picture itself, whatever
    // the zoom, since zoom only widens the picture inside a scrolling frame.
    const { naturalWidth: w, naturalHeight: h } = element;
    onSave({
      x: (crop.x / 100) * w,
      y: (crop.y / 100) * h,
      width: (crop.width / 100) * w,
      height: (crop.height / 100) * h,
    });
  };

  return (
    <Dialog
      open
      onOpenChange={(open) => !open && onCancel()}
      busy={busy}
      title="Crop Image"
      description='Adjust the crop area and zoom, then click "Save" to upload.'
      className="max-w-2xl"
    >
      <div className="max-h-[60vh] overflow-auto rounded-md bg-muted">
        <div style={{ width: `${zoom * 100}%` }}>
          <ReactCrop
            crop={crop}
            onChange={(_pixels, percent) => setCrop(percent)}
            aspect={aspect}
            circularCrop={aspectRatio === undefined}
            keepSelection
            disabled={busy}
          >
            <img
              ref={image}
              src={url}
              alt="Crop preview"
              onLoad={handleLoad}
              className="block w-full"
            />
          </ReactCrop>
        </div>
      </div>
      <div className="space-y-1.5">
        <label htmlFor={zoomId} className="text-sm font-medium">
          Zoom
        </label>
        <input
          id={zoomId}
          type="range"
          min={1}
          max={3}
          step={0.1}
          value={zoom}
          disabled={busy}
          onChange={(event) => setZoom(Number(event.target.value))}
          className="w-full"
        />
      </div>
      <DialogFooter>
        <Button type="button" variant="outline" disabled={busy} onClick={onCancel}>
          Cancel
        </Button>
        <Button type="button" disabled={busy || !crop} onClick={handleSave}>
          {busy ? "Uploading..." : "Save & Upload"}
        </Button>
      </DialogFooter>
    </Dialog>
  );
}
