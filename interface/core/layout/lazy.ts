import { preloadable } from "@/shared/lazy/preloadable";

/** The signed-in frame loads with the first signed-in screen, not with the sign-in screen. */
export const LazyAppLayout = preloadable(() =>
  import("./AppLayout").then((module) => module.AppLayout),
);
