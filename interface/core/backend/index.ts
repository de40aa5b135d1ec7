export {
  getBackendClient,
  getBackendSettings,
  forgetFailedRefresh,
  functionUrl,
  initBackendClient,
  sessionStorageKey,
} from "./client";
export { loadBackendSettings, BackendConfigError, type BackendSettings } from "./config";
