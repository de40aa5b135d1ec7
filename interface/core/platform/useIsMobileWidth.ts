import { useSyncExternalStore } from "react";

/** Widths below this many CSS pixels count as mobile. */
export const MOBILE_MAX_WIDTH = 768;

const query = `(max-width: ${MOBILE_MAX_WIDTH - 1}px)`;

function subscribe(onChange: () => void): () => void {
  if (typeof window === "undefined" || !window.matchMedia) return () => {};
  const list = window.matchMedia(query);
  list.addEventListener("change", onChange);
  return () => list.removeEventListener("change", onChange);
}

function snapshot(): boolean {
  if (typeof window === "undefined") return false;
  if (window.matchMedia) return window.matchMedia(query).matches;
  return window.innerWidth < MOBILE_MAX_WIDTH;
}

/** True while the viewport is narrower than 768 CSS pixels; follows crossings of that boundary. */
export function useIsMobileWidth(): boolean {
  return useSyncExternalStore(subscribe, snapshot, () => false);
}
