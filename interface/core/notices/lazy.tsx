import { lazy, Suspense, useSyncExternalStore } from "react";
import { hasRaisedNotice, subscribeNoticeRaised } from "./raised";

const NoticeViewports = lazy(() =>
  import("./NoticeViewports").then((module) => ({ default: module.NoticeViewports })),
);

/**
 * The notice viewports, mounted (and so loaded) once the first notice is raised. Both kinds of
 * notice keep their list outside React, so the notice that caused the load is shown when they
 * arrive.
 */
export function LazyNoticeViewports() {
  const raised = useSyncExternalStore(subscribeNoticeRaised, hasRaisedNotice, () => false);
  if (!raised) return null;
  return (
    <Suspense fallback={null}>
      <NoticeViewports />
    </Suspense>
  );
}
