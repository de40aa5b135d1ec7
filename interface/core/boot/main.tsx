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
import { preloadFirstScreen } from "@/core/routes/screens";
import { hasStoredSession } from "@/core/session/data/session";
import { App } from "./App";
import { BootFailure } from "./BootFailure";
import { markFirstScreen } from "./firstScreen";
import { installDomPatch } from "./domPatch";
import { installReloadGuard } from "./reloadGuard";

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
  try {
    // The served settings may name the error-reporting and analytics services; until they are
    // read, reports and events wait in their modules' short queues.
    const settings = await loadBackendSettings();
    startTelemetry(settings.services);
    initBackendClient(settings);
    preloadFirstScreen(window.location.pathname, hasStoredSession());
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
  root.render(<App />);
  markFirstScreen(container);
}

void boot();
