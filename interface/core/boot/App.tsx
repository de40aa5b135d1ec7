import { QueryClientProvider } from "@tanstack/react-query";
import { StrictMode, Suspense } from "react";
import { BrowserRouter } from "react-router";
import { getBackendClient } from "@/core/backend";
import { RootErrorBoundary } from "@/core/errors";
import { LazyNoticeViewports } from "@/core/notices/lazy";
import { queryClient } from "@/core/query/queryClient";
import { AppRoutes } from "@/core/routes/AppRoutes";
import { BesideRoutes } from "@/core/routes/BesideRoutes";
import { AuthProvider } from "@/core/session";
import { ThemeProvider } from "@/core/theme/theme";
import { ImageBackendContext } from "@/shared/image/context";
import { FullScreenSpinner } from "@/shared/ui/spinner";

/**
 * The providers every screen relies on, outermost first. Tooltips carry their own provider
 * (see shared/ui/tooltip) so that their positioning code stays out of the entry script. A screen
 * that sets the page's title or meta tags renders React's own <title> and <meta>: no provider.
 */
export function App({ signedOutAtStart = false }: { signedOutAtStart?: boolean }) {
  return (
    <StrictMode>
      <QueryClientProvider client={queryClient}>
        <RootErrorBoundary>
          <ThemeProvider>
            <LazyNoticeViewports />
            {/* React Router 7 has start-transition and relative splat paths built in. */}
            <BrowserRouter>
              <AuthProvider signedOutAtStart={signedOutAtStart}>
                <ImageBackendContext.Provider value={getBackendClient}>
                  <BesideRoutes />
                  <Suspense fallback={<FullScreenSpinner label="Loading Calamo..." />}>
                    <AppRoutes />
                  </Suspense>
                </ImageBackendContext.Provider>
              </AuthProvider>
            </BrowserRouter>
          </ThemeProvider>
        </RootErrorBoundary>
      </QueryClientProvider>
    </StrictMode>
  );
}
