// Which paths the details panels can show as a picture.

import { fileNameOf } from "./pathText";

export const IMAGE_EXTENSIONS: readonly string[] = ["jpg", "jpeg", "png", "gif", "webp", "bmp", "tiff", "tif", "heic"];

/** Whether the path's extension (or its whole dot-less name) is one of IMAGE_EXTENSIONS. */
export function is_image_path(path: string): boolean {
  const name = fileNameOf(path);
  const ext = name.slice(name.lastIndexOf(".") + 1).toLowerCase();
  return IMAGE_EXTENSIONS.includes(ext);
}
