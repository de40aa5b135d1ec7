import { initBackendClient } from "@/core/backend";
import { parseServiceSettings } from "@/core/telemetry/settings";
import { mountStructureTestPage } from "@/manuscript/components/structure/testing/structureTestPage";

// The benchmark answers the backend's requests on the page's own origin.
const url = window.location.origin;
initBackendClient({
  url,
  publishableKey: "structure-bench",
  healthUrl: `${url}/health`,
  statusUrl: null,
  services: parseServiceSettings({}),
});
mountStructureTestPage(document.getElementById("root")!);
