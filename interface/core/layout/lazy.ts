import { lazy } from "react";

/** The signed-in frame loads with the first signed-in screen, not with the sign-in screen. */
export const LazyAppLayout = lazy(() =>
  import("./AppLayout").then((module) => ({ default: module.AppLayout })),
);
