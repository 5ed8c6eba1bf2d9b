/// <reference types="vite/client" />

interface ImportMetaEnv {
  /** The product's website, opened from the About dialog. */
  readonly VITE_TESSALY_WEBSITE?: string;
}
