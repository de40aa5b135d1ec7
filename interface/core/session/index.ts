export { AuthProvider, useAuth, type AuthState } from "./AuthProvider";
export { AccessGuard, AdminGuard, adminStatusKey } from "./guards";
