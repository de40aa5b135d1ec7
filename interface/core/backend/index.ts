export {
  getBackendClient,
  getBackendSettings,
  forgetFailedRefresh,
  functionUrl,
  initBackendClient,
  sessionStorageKey,
  type BackendClient,
} from "./client";
export { loadBackendSettings, BackendConfigError, type BackendSettings } from "./config";
export {
  HOSTED_KIND,
  currentServiceKind,
  loadServiceKind,
  useServiceKind,
  type ServiceKind,
} from "./serviceKind";
