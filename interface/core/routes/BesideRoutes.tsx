import { lazy, Suspense, useEffect, useState } from "react";
import { useLocation } from "react-router";
import { isDesktop } from "@/core/host/host";
import { loadSupportDialogWhenAsked } from "@/core/support/registry";
import { trackPageView } from "@/core/telemetry";
import { useAfterFirstScreen } from "./afterFirstScreen";

// The bridge, the heartbeat and the resend of kept drafts load after the first screen, not
// inside it: they only listen, record and send, and the first screen is what an author waits for
// (mounted earlier, their loading held up the first screen's render). The bridge loads only in
// the desktop program (it does nothing elsewhere). The support dialog loads on the first request
// to open it.
const DesktopBridge = lazy(() =>
  import("@/core/desktop/DesktopBridge").then((m) => ({ default: m.DesktopBridge })),
);
const PlatformHeartbeat = lazy(() => import("@/core/desktop/PlatformHeartbeat"));
// Words of sections left while offline (or before a crash) go out at start and on reconnect.
const PendingDraftResend = lazy(() => import("@/manuscript/screens/PendingDraftResend"));
const SupportDialogHost = lazy(() =>
  import("@/core/support/SupportDialog").then((m) => ({ default: m.SupportDialogHost })),
);

/** Mounts the support dialog (and so loads its code) on the first request to open it. */
function SupportDialogOnRequest() {
  const [asked, setAsked] = useState(false);
  useEffect(() => (asked ? undefined : loadSupportDialogWhenAsked(() => setAsked(true))), [asked]);
  return asked ? <SupportDialogHost /> : null;
}

/** Reports each page view to usage analytics. */
export function PageViewTracker() {
  const { pathname } = useLocation();
  useEffect(() => trackPageView(pathname), [pathname]);
  return null;
}

/**
 * Components mounted beside the routes on every path, in their order: host rules (applied by
 * the route table itself), page views, mobile-only integration (none in this program), the
 * desktop bridge and the platform heartbeat. The last two arrive with the desktop bridge feature
 * and plug in here.
 */
export function BesideRoutes() {
  const afterFirstScreen = useAfterFirstScreen();
  return (
    <>
      <PageViewTracker />
      {afterFirstScreen && (
        <Suspense fallback={null}>
          {isDesktop() && <DesktopBridge />}
          <PlatformHeartbeat />
          <PendingDraftResend />
        </Suspense>
      )}
      <Suspense fallback={null}>
        <SupportDialogOnRequest />
      </Suspense>
    </>
  );
}
