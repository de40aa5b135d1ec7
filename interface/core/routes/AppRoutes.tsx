import { useEffect, type ReactNode } from "react";
import { Navigate, Route, Routes, useLocation, useNavigate } from "react-router";
import { FeatureErrorBoundary } from "@/core/errors";
import { LazyAppLayout } from "@/core/layout/lazy";
import { RootRedirect } from "@/core/screens/RootRedirect";
import { AccessGuard, AdminGuard } from "@/core/session";
import { MARKETING_SIGNUP_URL } from "@/core/config/site";
import { hostMode } from "./hostRules";
import { ADMIN_PATHS, APP_SCREENS, screens } from "./screens";

function Feature({ name, children }: { name: string; children: ReactNode }) {
  const navigate = useNavigate();
  const { pathname } = useLocation();
  return (
    <FeatureErrorBoundary
      resetKey={pathname}
      feature={name}
      onGoToDashboard={() => navigate("/app")}
    >
      {children}
    </FeatureErrorBoundary>
  );
}

function LeaveForMarketingSignUp() {
  useEffect(() => window.location.assign(MARKETING_SIGNUP_URL), []);
  return null;
}

function PublicSiteRoutes() {
  const PublicSite = screens.publicSite;
  return (
    <Routes>
      <Route path="/" element={<PublicSite />} />
      <Route path="/:slug" element={<PublicSite />} />
      <Route path="/:slug/updates/:updateSlug" element={<PublicSite />} />
      <Route path="/:slug/:page" element={<PublicSite />} />
      <Route path="*" element={<screens.notFound />} />
    </Routes>
  );
}

export function AppRoutes() {
  const mode = hostMode(window.location.hostname);
  if (mode === "sites") return <PublicSiteRoutes />;
  if (mode === "early-access") return <LeaveForMarketingSignUp />;

  return (
    <Routes>
      <Route
        path="/"
        element={mode === "app" ? <Navigate to="/app" replace /> : <RootRedirect />}
      />
      <Route path="/landing" element={<Navigate to="/login" replace />} />
      <Route path="/early-access" element={<Navigate to="/signup" replace />} />
      <Route path="/earlyaccess" element={<Navigate to="/signup" replace />} />
      <Route path="/auth" element={<screens.signIn />} />
      <Route path="/login" element={<screens.signIn />} />
      <Route path="/forgot-password" element={<screens.forgotPassword />} />
      <Route path="/reset-password" element={<screens.resetPassword />} />
      <Route path="/signup" element={<screens.signUp />} />
      <Route path="/unsubscribe" element={<screens.unsubscribe />} />
      <Route path="/survey" element={<screens.survey />} />
      <Route path="/imprint/confirm" element={<screens.readerConfirm />} />
      <Route path="/imprint/unsubscribe" element={<screens.readerUnsubscribe />} />
      <Route
        path="/onboarding"
        element={
          <AccessGuard>
            <screens.onboarding />
          </AccessGuard>
        }
      />
      <Route path="/a/:slug" element={<screens.publicSite />} />
      <Route path="/a/:slug/updates/:updateSlug" element={<screens.publicSite />} />
      <Route path="/a/:slug/:page" element={<screens.publicSite />} />
      <Route path="/app" element={<LazyAppLayout />}>
        <Route
          index
          element={
            <Feature name="Dashboard">
              <screens.dashboard />
            </Feature>
          }
        />
        {APP_SCREENS.map(({ path, feature, screen: Screen }) => (
          <Route
            key={path}
            path={path}
            element={
              <Feature name={feature}>
                <Screen />
              </Feature>
            }
          />
        ))}
      </Route>
      {ADMIN_PATHS.map((path) => (
        <Route
          key={path}
          path={path}
          element={
            <AdminGuard>
              <screens.admin />
            </AdminGuard>
          }
        />
      ))}
      <Route path="/settings" element={<Navigate to="/app/settings" replace />} />
      <Route path="*" element={<screens.notFound />} />
    </Routes>
  );
}
