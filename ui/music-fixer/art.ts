// Sizes of a cover picture as the panel shows them.

/** The number of bytes that standard Base64 text (with padding) stands for. */
export function artByteSize(base64: string): number {
  const n = base64.length;
  if (n === 0) return 0;
  const padding = base64.endsWith("==") ? 2 : base64.endsWith("=") ? 1 : 0;
  return Math.floor((n * 3) / 4) - padding;
}

/** "812 B", "14.2 KB", "3.1 MB" (1 KB = 1,024 bytes). */
export function sizeText(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}
