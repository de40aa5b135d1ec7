import "@/core/styles/app.css";
import { createRoot } from "react-dom/client";
import {
  BackendConfigError,
  initBackendClient,
  loadBackendSettings,
  loadServiceKind,
} from "@/core/backend";
import { startDocumentLanguage } from "@/core/i18n";
import { parseServiceSettings, reportError, startTelemetry } from "@/core/telemetry";
import { hostMode } from "@/core/routes/hostRules";
import { preloadFirstScreen, startRedirect } from "@/core/routes/screens";
import { hasStoredSession, startsSignedOut } from "@/core/session/data/session";
import { App } from "./App";
import { BootFailure } from "./BootFailure";
import { markFirstScreen } from "./firstScreen";
import { installDomPatch } from "./domPatch";
import { installReloadGuard } from "./reloadGuard";

/** How long the first render waits for the first screen's code before it shows a spinner. */
const FIRST_SCREEN_CODE_WAIT_MS = 200;

async function boot() {
  installDomPatch();
  startDocumentLanguage();
  // The mobile program would tell its live-update facility that the page is ready here.
  const reloadGuard = installReloadGuard(window);

  const container = document.getElementById("root");
  if (!container) throw new Error("The entry page has no root element");
  const root = createRoot(container, {
    // A screen whose code file failed to load ends in an error boundary, out of sight of the
    // window's error events; the reload guard still gets to see it.
    onCaughtError: (error, info) => {
      console.error(error, info.componentStack);
      reloadGuard.consider(error);
    },
  });
  let firstScreen: Promise<void>;
  let signedOut: boolean;
  try {
    // The served settings may name the error-reporting and analytics services; until they are
    // read, reports and events wait in their modules' short queues.
    const settings = await loadBackendSettings();
    startTelemetry(settings.services);
    initBackendClient(settings);
    signedOut = startsSignedOut(window.location);
    const redirect = startRedirect(
      window.location.pathname,
      signedOut,
      hostMode(window.location.hostname),
    );
    if (redirect) window.history.replaceState(null, "", redirect);
    firstScreen = preloadFirstScreen(window.location.pathname, hasStoredSession());
    // Read once; the screens that depend on it wait for it, the first screen does not.
    void loadServiceKind();
  } catch (error) {
    startTelemetry(parseServiceSettings(null));
    if (!(error instanceof BackendConfigError)) reportError(error);
    const message =
      error instanceof BackendConfigError
        ? error.message
        : "The backend settings could not be read.";
    root.render(<BootFailure message={message} />);
    return;
  }
  // The first screen's code has been loading since the settings were read (a few milliseconds
  // in the desktop program): rendering once it is there lets the first render show that screen
  // instead of suspending to the spinner and rendering again. A slow load (a slow network) gets
  // the spinner after a moment.
  await Promise.race([
    firstScreen,
    new Promise((done) => setTimeout(done, FIRST_SCREEN_CODE_WAIT_MS)),
  ]);
  root.render(<App signedOutAtStart={signedOut} />);
  markFirstScreen(container);
}

void boot();
