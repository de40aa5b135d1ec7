import { lazy } from "react";

export const LazyNoticeViewports = lazy(() =>
  import("./NoticeViewports").then((module) => ({ default: module.NoticeViewports })),
);
