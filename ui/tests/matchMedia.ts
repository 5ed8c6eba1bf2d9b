// A controllable "(prefers-color-scheme: dark)" for tests.

export interface FakeDarkPreference {
  set(dark: boolean): void;
  listenerCount(): number;
}

export function installDarkPreference(initial: boolean): FakeDarkPreference {
  let dark = initial;
  const listeners = new Set<() => void>();
  const query = {
    get matches() {
      return dark;
    },
    media: "(prefers-color-scheme: dark)",
    addEventListener: (_: string, fn: () => void) => listeners.add(fn),
    removeEventListener: (_: string, fn: () => void) => listeners.delete(fn),
  };
  window.matchMedia = ((q: string) =>
    q === query.media ? query : { matches: false, addEventListener() {}, removeEventListener() {} }) as never;
  return {
    set(next) {
      dark = next;
      for (const fn of [...listeners]) fn();
    },
    listenerCount: () => listeners.size,
  };
}
