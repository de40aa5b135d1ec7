import { lazy, type ComponentType } from "react";
import { LazyAppLayout } from "@/core/layout/lazy";
import { preloadable } from "@/shared/lazy/preloadable";
import type { HostMode } from "./hostRules";

type Screen = ComponentType;

// Every screen is its own module, loaded on its first visit; a first screen's code can be loaded
// before its first render, and then it renders at once.
export const screens = {
  signIn: preloadable(() =>
    import("@/core/session/screens/SignInScreen").then((module) => module.default),
  ),
  signUp: lazy(() => import("@/core/session/screens/SignUpScreen")),
  forgotPassword: lazy(() => import("@/core/session/screens/ForgotPasswordScreen")),
  resetPassword: lazy(() => import("@/core/session/screens/ResetPasswordScreen")),
  unsubscribe: lazy(() => import("@/core/screens/UnsubscribeScreen")),
  notFound: lazy(() => import("@/core/screens/NotFoundScreen")),
  survey: lazy(() => import("@/account/screens/SurveyScreen")),
  onboarding: lazy(() => import("@/account/screens/OnboardingScreen")),
  settings: lazy(() => import("@/account/screens/SettingsScreen")),
  readerConfirm: lazy(() => import("@/imprint/screens/ReaderConfirmScreen")),
  readerUnsubscribe: lazy(() => import("@/imprint/screens/ReaderUnsubscribeScreen")),
  publicSite: lazy(() => import("@/imprint/screens/PublicSiteScreen")),
  imprint: lazy(() => import("@/imprint/screens/ImprintScreen")),
  dashboard: lazy(() => import("@/goals/screens/DashboardScreen")),
  challenges: lazy(() => import("@/goals/screens/ChallengesScreen")),
  bookAnalytics: lazy(() => import("@/goals/screens/BookAnalyticsScreen")),
  bookshelf: lazy(() => import("@/manuscript/screens/BookshelfScreen")),
  bookEditor: lazy(() => import("@/manuscript/screens/BookEditorScreen")),
  bookReader: lazy(() => import("@/manuscript/screens/BookReaderScreen")),
  planner: lazy(() => import("@/planner/screens/PlannerScreen")),
  community: lazy(() => import("@/community/screens/CommunityScreen")),
  communityRoom: lazy(() => import("@/community/screens/CommunityRoomScreen")),
  communityPost: lazy(() => import("@/community/screens/CommunityPostScreen")),
  communityProfile: lazy(() => import("@/community/screens/CommunityProfileScreen")),
  ideary: lazy(() => import("@/ideary/screens/IdearyScreen")),
  series: lazy(() => import("@/series/screens/SeriesListScreen")),
  seriesDetail: lazy(() => import("@/series/screens/SeriesDetailScreen")),
  admin: lazy(() => import("@/core/admin/AdminScreen")),
} satisfies Record<string, Screen>;

/** Signed-in screens under "/app", each with the feature name its error boundary reports. */
export const APP_SCREENS: readonly { path: string; feature: string; screen: Screen }[] = [
  { path: "books", feature: "BooksDashboard", screen: screens.bookshelf },
  { path: "planner", feature: "BookPlanner", screen: screens.planner },
  { path: "community", feature: "Community", screen: screens.community },
  { path: "community/rooms/:roomId", feature: "CommunityRoom", screen: screens.communityRoom },
  { path: "community/post/:postId", feature: "CommunityPost", screen: screens.communityPost },
  {
    path: "community/profile/:userId",
    feature: "CommunityProfile",
    screen: screens.communityProfile,
  },
  { path: "ideary", feature: "Ideary", screen: screens.ideary },
  { path: "challenges", feature: "Challenges", screen: screens.challenges },
  { path: "settings", feature: "Settings", screen: screens.settings },
  { path: "imprint", feature: "Imprint", screen: screens.imprint },
  { path: "series", feature: "Series", screen: screens.series },
  { path: "series/:seriesId", feature: "SeriesDetail", screen: screens.seriesDetail },
  { path: "book/:bookId", feature: "BookEditor", screen: screens.bookEditor },
  { path: "book/:bookId/analytics", feature: "Analytics", screen: screens.bookAnalytics },
  { path: "read/:bookId", feature: "BookReader", screen: screens.bookReader },
];

export const ADMIN_PATHS: readonly string[] = [
  "/admin",
  "/admin/ai",
  "/admin/users",
  "/admin/surveys",
  "/admin/hero",
  "/admin/features",
  "/admin/testimonials",
  "/admin/stats",
  "/admin/legal",
  "/admin/encouragement",
  "/admin/email-templates",
  "/admin/email-templates/:slug",
  "/admin/email-senders",
  "/admin/backups",
  "/admin/email-flows",
  "/admin/unsubscribes",
  "/admin/notifications",
  "/admin/notifications/compose",
  "/admin/notifications/:id",
  "/admin/notification-rules",
  "/admin/early-access-signups",
  "/admin/challenges",
  "/admin/moderation",
  "/admin/marketing-assets",
  "/admin/blog",
  "/admin/blog/:id",
  "/admin/email/adhoc",
];

/**
 * Which code the first screen needs, known before the stored session is read: signed out, every
 * path of the app or the sign-in ends on the sign-in screen; signed in, the app's frame.
 */
export function firstScreenCode(
  path: string,
  storedSession: boolean,
): "signIn" | "appLayout" | null {
  if (storedSession) return /^\/(app(\/.*)?)?$/.test(path) ? "appLayout" : null;
  return /^\/(app(\/.*)?|login|auth)?$/.test(path) ? "signIn" : null;
}

/**
 * Where the address leads before the first render, when that is already known: with nobody
 * signed in, "/" (where the root redirect waits for the session and then sends nobody to the
 * sign-in screen) goes to "/login" at once, so the first render is the sign-in screen itself.
 * Null when the address stays as it is.
 */
export function startRedirect(path: string, signedOut: boolean, mode: HostMode): string | null {
  return path === "/" && signedOut && mode === "default" ? "/login" : null;
}

/**
 * Starts loading the first screen's code at boot, beside the stored session's read: the route
 * that shows it is known only once that read is done, and its code would only then be fetched.
 * Resolves when the code is there (or could not be loaded: the route that needs it tries again
 * and reports the failure), so that the first render can show the screen without suspending.
 */
export function preloadFirstScreen(path: string, storedSession: boolean): Promise<void> {
  const code = firstScreenCode(path, storedSession);
  const screen = code === "signIn" ? screens.signIn : code === "appLayout" ? LazyAppLayout : null;
  return screen ? screen.load().catch(() => {}) : Promise.resolve();
}
