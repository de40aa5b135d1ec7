import { useEffect, useRef } from "react";
import { useNavigate } from "react-router";
import { logger } from "@/core/logging";
import { notify } from "@/core/notices";
import { useSignedInUser } from "@/core/session";
import { actionsForHostEvent, dispatch, HOST_COMMAND_EVENTS, useActions } from "@/core/actions";
import { deepLinkQueue } from "./deepLink";
import { DesktopUpdater } from "./DesktopUpdater";
import { invokeHost, isDesktop, listenHost } from "@/core/host/host";
import { answerFlushRequests } from "@/core/host/pendingWork";
import { trackDesktopLaunch } from "./launchTelemetry";
import { setSessionFromTokens } from "@/core/session/data/session";

/** Attaches listeners in order and resolves to one function that detaches them all; if one
 * cannot be attached, those already attached are detached and the error is thrown. */
async function attachAll(attachers: (() => Promise<() => void>)[]): Promise<() => void> {
  const detachers: (() => void)[] = [];
  const detachAll = () => {
    for (const detach of detachers.splice(0)) detach();
  };
  try {
    for (const attach of attachers) detachers.push(await attach());
  } catch (error) {
    detachAll();
    throw error;
  }
  return detachAll;
}

/** Attaches for the life of an effect: the returned cleanup detaches, also when attaching
 * finishes after the effect is gone. */
function attachWhileMounted(
  attach: () => Promise<() => void>,
  onError: (error: unknown) => void,
): () => void {
  let gone = false;
  let detach: (() => void) | undefined;
  attach()
    .then((done) => {
      if (gone) done();
      else detach = done;
    })
    .catch(onError);
  return () => {
    gone = true;
    detach?.();
  };
}

function logMenuError(error: unknown) {
  logger.error("[DesktopSetup] Error attaching menu event listeners:", error);
}
function logDeepLinkError(error: unknown) {
  logger.error("[DesktopDeepLink] Failed to register deep link listener:", error);
}

/** The desktop program's half of the host contract: the page marker, the menu's host events,
 * deep links, launch telemetry and the update checker. Renders nothing outside the program. */
export function DesktopBridge() {
  const user = useSignedInUser();
  const loading = user === undefined;
  const navigate = useNavigate();
  // The router's navigate function changes with every navigation; listeners read the current one
  // here instead of being detached and attached again, which would drop the events that arrive
  // in between (a link handed over right after a sign-in, a menu click after a redirect).
  // For the same reason the menu listeners do not follow the signed-in user: none of them reads
  // it, and a sign-in from a link must not open a gap for the events that come right after it.
  const navigateRef = useRef(navigate);
  const { context: commandContext } = useActions();
  const commandContextRef = useRef(commandContext);
  useEffect(() => {
    navigateRef.current = navigate;
    commandContextRef.current = commandContext;
  }, [navigate, commandContext]);
  const userId = user?.id ?? null;
  const desktop = isDesktop();

  useEffect(() => {
    if (desktop) document.body.classList.add("is-desktop");
  }, [desktop]);

  useEffect(() => {
    // Until the stored session is read the user is unknown; a row written then would name the
    // wrong user (or none).
    if (desktop && !loading) void trackDesktopLaunch(userId);
  }, [desktop, loading, userId]);

  useEffect(() => {
    if (!desktop) return;
    return attachWhileMounted(
      () =>
        attachAll([
          // The commands the host's menu dispatches (support by category…), from the registry.
          ...HOST_COMMAND_EVENTS.map(
            (event) => () =>
              listenHost(event, (payload) => {
                for (const action of actionsForHostEvent(event)) {
                  dispatch(action, commandContextRef.current, payload);
                }
              }),
          ),
          () =>
            listenHost("navigate-to", (path) => {
              if (typeof path === "string" && path) navigateRef.current(path);
            }),
          () =>
            listenHost("open-external-url", (address) => {
              // The host sends new-window requests to the system browser.
              if (typeof address === "string" && address) {
                window.open(address, "_blank", "noopener,noreferrer");
              }
            }),
        ]),
      logMenuError,
    );
  }, [desktop]);

  // The window waits for this answer before it closes: pending saves go out first.
  useEffect(() => {
    if (!desktop) return;
    return attachWhileMounted(answerFlushRequests, logMenuError);
  }, [desktop]);

  useEffect(() => {
    if (!desktop) return;
    const handleLinks = deepLinkQueue({
      setSession: setSessionFromTokens,
      navigate: (path) => navigateRef.current(path),
      signedIn: () => notify.success("Successfully signed in!"),
    });
    return attachWhileMounted(async () => {
      const detach = await listenHost("deep-link://new-url", (urls) => void handleLinks(urls));
      // Listening now, the page takes the links that waited for it in the host (the program's
      // start links, those handed over while it loaded); the host sends later ones as events.
      // They are this page's even if the bridge unmounts meanwhile, so they are handled anyway.
      invokeHost("deep_link.get_current").then(
        (waiting) => {
          if (waiting) void handleLinks(waiting);
        },
        (error: unknown) =>
          logger.error("[DesktopDeepLink] Failed to take the waiting links:", error),
      );
      return detach;
    }, logDeepLinkError);
  }, [desktop]);

  return desktop ? <DesktopUpdater /> : null;
}
