// Kept free of imports: the build reads it too (firstScreenPreload.ts, beside vite.config.ts).

export type FirstScreenCode = "signIn" | "appLayout";

/** The modules whose code each first screen needs, as the build names them. */
export const FIRST_SCREEN_MODULES: Record<FirstScreenCode, string> = {
  signIn: "core/session/screens/SignInScreen.tsx",
  appLayout: "core/layout/AppLayout.tsx",
};

/**
 * Which code the first screen needs, known before the stored session is read: signed out, every
 * path of the app or the sign-in ends on the sign-in screen; signed in, the app's frame.
 */
export function firstScreenCode(path: string, storedSession: boolean): FirstScreenCode | null {
  if (storedSession) return /^\/(app(\/.*)?)?$/.test(path) ? "appLayout" : null;
  return /^\/(app(\/.*)?|login|auth)?$/.test(path) ? "signIn" : null;
}
