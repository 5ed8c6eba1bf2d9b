// The product's website: a build setting (VITE_TESSALY_WEBSITE), like the
// update feed's host on the back end.

export const WEBSITE_URL: string = import.meta.env.VITE_TESSALY_WEBSITE || "https://tessaly.app";

/** The domain shown on the About dialog's link button. */
export function websiteDomain(url: string = WEBSITE_URL): string {
  try {
    return new URL(url).host || url;
  } catch {
    return url;
  }
}
