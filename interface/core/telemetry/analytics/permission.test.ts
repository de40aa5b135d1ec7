import { describe, expect, it } from "vitest";
import { analyticsPermitted, CONSENT_STORAGE_KEY } from "./permission";

interface Setup {
  href?: string;
  meta?: boolean;
  gpc?: boolean;
  dnt?: string | null;
  consent?: string;
}

/** A stand-in window with just what the permission rules read. */
function fakeWindow({ href = "https://calamo.app/app", meta, gpc, dnt = null, consent }: Setup) {
  const url = new URL(href);
  const storage = new Map<string, string>();
  if (consent !== undefined) storage.set(CONSENT_STORAGE_KEY, consent);
  return {
    location: { hostname: url.hostname, pathname: url.pathname },
    document: { querySelector: () => (meta ? {} : null) },
    navigator: { globalPrivacyControl: gpc, doNotTrack: dnt },
    localStorage: { getItem: (key: string) => storage.get(key) ?? null },
  } as unknown as Window;
}

describe("analytics permission", () => {
  it.each<[string, Setup, boolean]>([
    ["a signed-in screen with no signal", {}, true],
    ["consent granted", { consent: "granted" }, true],
    ["an unknown consent value", { consent: "maybe" }, true],
    ["consent denied", { consent: "denied" }, false],
    ["consent false", { consent: "false" }, false],
    ["Do Not Track 1", { dnt: "1" }, false],
    ["Do Not Track yes", { dnt: "yes" }, false],
    ["Do Not Track 0", { dnt: "0" }, true],
    ["Global Privacy Control", { gpc: true }, false],
    ["the public sites host", { href: "https://sites.calamo.app/" }, false],
    ["an author page on a custom domain", { href: "https://jane.example/", meta: true }, false],
    ["an author-site path", { href: "https://calamo.app/a/jane" }, false],
    ["a subscription confirmation", { href: "https://calamo.app/imprint/confirm?t=1" }, false],
    ["an unsubscribe page", { href: "https://calamo.app/imprint/unsubscribe" }, false],
  ])("%s → %s", (_case, setup, permitted) => {
    expect(analyticsPermitted(fakeWindow(setup))).toBe(permitted);
  });

  it("counts a storage that throws as not permitted rather than failing", () => {
    const win = fakeWindow({});
    Object.defineProperty(win, "localStorage", {
      get() {
        throw new Error("blocked");
      },
    });
    expect(analyticsPermitted(win)).toBe(false);
  });
});
