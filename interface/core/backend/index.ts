export {
  getBackendClient,
  getBackendSettings,
  functionUrl,
  initBackendClient,
  sessionStorageKey,
} from "./client";
export { loadBackendSettings, BackendConfigError, type BackendSettings } from "./config";
