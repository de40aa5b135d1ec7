// A new release replaces the hashed code files; a page still running the old one then fails to
// load a screen. Reloading picks up the new files, but a file that is truly broken must not send
// the page into a reload loop, so reloads are counted per minute in session storage.

import { messageOf } from "@/shared/errors/messageOf";

export const RELOAD_COUNT_KEY = "chunk_reload_count";
export const RELOAD_TIME_KEY = "chunk_reload_ts";
export const RELOAD_WINDOW_MS = 60_000;
export const MAX_RELOADS = 2;

const MODULE_LOAD_FAILURES = [
  "Failed to fetch dynamically imported module",
  "Importing a module script failed",
  "Expected a JavaScript-or-Wasm module script",
  'MIME type of "text/html"',
];

export function isModuleLoadFailure(message: string): boolean {
  return MODULE_LOAD_FAILURES.some((text) => message.includes(text));
}

function readNumber(storage: Storage, key: string): number {
  const value = Number(storage.getItem(key));
  return Number.isFinite(value) ? value : 0;
}

/** Records a reload and answers true when one is still allowed in this minute. */
export function claimReload(storage: Storage = sessionStorage, now = Date.now()): boolean {
  let count = readNumber(storage, RELOAD_COUNT_KEY);
  const last = readNumber(storage, RELOAD_TIME_KEY);
  if (now - last > RELOAD_WINDOW_MS) count = 0;
  if (count >= MAX_RELOADS) return false;
  storage.setItem(RELOAD_COUNT_KEY, String(count + 1));
  storage.setItem(RELOAD_TIME_KEY, String(now));
  return true;
}

export interface ReloadGuardOptions {
  reload?: () => void;
  storage?: Storage;
  now?: () => number;
}

export interface ReloadGuard {
  /** Reloads when the error is a failed module load and the limit allows it. */
  consider(reason: unknown): void;
  remove(): void;
}

/**
 * Binds module-load failures to a page reload, within the per-minute limit. Failures that an
 * error boundary catches never reach the window's events, so the root also passes those to
 * `consider`.
 */
export function installReloadGuard(
  target: Window = window,
  options: ReloadGuardOptions = {},
): ReloadGuard {
  const reload = options.reload ?? (() => target.location.reload());
  // Reading session storage can throw where storage is blocked; that is handled at use.
  const storage = () => options.storage ?? target.sessionStorage;
  const now = options.now ?? Date.now;
  // One failure often arrives several ways (preload event, rejection, error boundary); a page
  // that is already reloading must not use up the allowance again.
  let reloading = false;
  const tryReload = () => {
    if (reloading) return;
    let allowed: boolean;
    try {
      allowed = claimReload(storage(), now());
    } catch {
      allowed = false; // session storage unavailable: never risk a loop
    }
    if (!allowed) return;
    reloading = true;
    reload();
  };
  const consider = (reason: unknown, fallback = "") => {
    if (isModuleLoadFailure(messageOf(reason) || fallback)) tryReload();
  };
  const onError = (event: ErrorEvent) => consider(event.error, event.message);
  const onRejection = (event: PromiseRejectionEvent) => consider(event.reason);
  // The module loader's preload failure reloads whatever its message, but within the same
  // limit: a file that stays missing would otherwise reload the page forever.
  const onPreloadError = () => tryReload();
  target.addEventListener("error", onError);
  target.addEventListener("unhandledrejection", onRejection);
  target.addEventListener("vite:preloadError", onPreloadError);
  return {
    consider: (reason: unknown) => consider(reason),
    remove: () => {
      target.removeEventListener("error", onError);
      target.removeEventListener("unhandledrejection", onRejection);
      target.removeEventListener("vite:preloadError", onPreloadError);
    },
  };
}
