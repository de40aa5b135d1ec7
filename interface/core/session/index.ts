// The session: the auth provider, who is signed in (`useSignedInUser`, the one way to learn it),
// the guards and the admin status. The profile and the sign-in screens are separate modules
// ("./data/profile", "./screens/*") so the first screen does not load them.
export { AuthProvider } from "./AuthProvider";
export { AccessGuard, AdminGuard } from "./guards";
export { adminStatusKey, useAdminStatus } from "./adminStatus";
export { userKey, useSignedInUser, type SignedInUser } from "./data/user";
