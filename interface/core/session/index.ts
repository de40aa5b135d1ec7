// The session: the auth provider, the guards and the admin status. The profile and the sign-in
// screens are separate modules ("./profile", "./screens/*") so the first screen does not load them.
export { AuthProvider, useAuth, type AuthState } from "./AuthProvider";
export { AccessGuard, AdminGuard } from "./guards";
export { adminStatusKey, useAdminStatus } from "./adminStatus";
