import { lazy, type ComponentType, type LazyExoticComponent } from "react";
import { loadAppLayout } from "@/core/layout/lazy";

type Screen = LazyExoticComponent<ComponentType>;

const loadSignIn = () => import("@/core/session/screens/SignInScreen");

// Every screen is its own module, loaded on its first visit.
export const screens = {
  signIn: lazy(loadSignIn),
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
 * Starts loading the first screen's code at boot, beside the stored session's read: the route
 * that shows it is known only once that read is done, and its code would only then be fetched.
 */
export function preloadFirstScreen(path: string, storedSession: boolean): void {
  const code = firstScreenCode(path, storedSession);
  const load = code === "signIn" ? loadSignIn : code === "appLayout" ? loadAppLayout : null;
  // A failed load is tried again, and reported, by the route that needs it.
  if (load) void load().catch(() => {});
}
