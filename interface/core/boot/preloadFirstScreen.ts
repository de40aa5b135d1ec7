/**
 * Starts loading the code of the screen the window opens on while the entry script still boots,
 * instead of after the stored session was read and the route rendered: sign-in when no session
 * is stored, the signed-in frame and the dashboard when one is. The routes' own lazy imports then
 * find the module loading or loaded. Other addresses load their screen as before.
 */
type Keys = Pick<Storage, "length" | "key">;

export function preloadFirstScreen(path: string, storage: () => Keys): void {
  const signedIn = hasStoredSession(storage);
  const preload = (load: () => Promise<unknown>) => void load().catch(() => {});
  if (!signedIn && ["/", "/login", "/auth"].includes(path)) {
    preload(() => import("@/core/session/screens/SignInScreen"));
  } else if (signedIn && (path === "/" || path === "/app" || path === "/app/")) {
    preload(() => import("@/core/layout/AppLayout"));
    preload(() => import("@/goals/screens/DashboardScreen"));
  }
}

function hasStoredSession(storage: () => Keys): boolean {
  try {
    const keys = storage();
    for (let i = 0; i < keys.length; i++) {
      if (keys.key(i)?.endsWith("-auth-token")) return true;
    }
  } catch {
    // Storage refused: the routes find out as before.
  }
  return false;
}
