import { Outlet, useLocation } from "react-router";
import { AssistantEntry } from "@/assistant";
import { AccessGuard } from "@/core/session";
import { Footer } from "./Footer";
import { showsAssistantButton } from "./navigation";

/** Frame of "/app" and everything below it. */
export function AppLayout() {
  const { pathname } = useLocation();
  return (
    <AccessGuard>
      <div className="flex min-h-screen flex-col">
        <main className="flex-1">
          <Outlet />
        </main>
        <Footer />
        {showsAssistantButton(pathname) && <AssistantEntry location="DASHBOARD" />}
      </div>
    </AccessGuard>
  );
}
