import { lazy } from "react";

/** The signed-in frame loads with the first signed-in screen, not with the sign-in screen. */
export const loadAppLayout = () => import("./AppLayout");
export const LazyAppLayout = lazy(() =>
  loadAppLayout().then((module) => ({ default: module.AppLayout })),
);
