// Whether usage analytics may run at all: never on public author-site pages (their readers did
// not sign up for anything), never when the browser asks not to be tracked, never against the
// stored choice of the user.

export const CONSENT_STORAGE_KEY = "calamo_analytics_consent";

export type Consent = "granted" | "denied" | "unset";

export function readConsent(storage: Pick<Storage, "getItem"> | undefined): Consent {
  let value: string | null;
  try {
    value = storage?.getItem(CONSENT_STORAGE_KEY) ?? null;
  } catch {
    return "unset";
  }
  if (value === "denied" || value === "false") return "denied";
  if (value === "granted" || value === "true") return "granted";
  return "unset";
}

const PUBLIC_PATH_PREFIXES = ["/a/", "/imprint/confirm", "/imprint/unsubscribe"];

export function isPublicAuthorSitePage(win: Window = window): boolean {
  const { hostname, pathname } = win.location;
  if (hostname.startsWith("sites.")) return true;
  if (win.document.querySelector('meta[name="x-imprint-slug"]')) return true;
  return PUBLIC_PATH_PREFIXES.some((prefix) => pathname.startsWith(prefix));
}

interface PrivacySignals {
  globalPrivacyControl?: boolean;
  doNotTrack?: string | null;
}

export function signalsNoTracking(win: Window = window): boolean {
  const nav = win.navigator as Navigator & PrivacySignals;
  if (nav.globalPrivacyControl === true) return true;
  const dnt = nav.doNotTrack ?? (win as Window & PrivacySignals).doNotTrack ?? null;
  return dnt === "1" || dnt === "yes";
}

/** Evaluated before every analytics call. Unset consent counts as permitted. */
export function analyticsPermitted(win: Window = window): boolean {
  try {
    if (isPublicAuthorSitePage(win)) return false;
    if (signalsNoTracking(win)) return false;
    return readConsent(win.localStorage) !== "denied";
  } catch {
    return false;
  }
}
