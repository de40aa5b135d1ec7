import { useTheme } from "next-themes";
import { useCallback, useMemo } from "react";
import { useNavigate } from "react-router";
import { isDesktop } from "@/core/host/host";
import { signOut } from "@/core/session/data/session";
import {
  dispatch,
  isAvailable,
  labelOf,
  type Action,
  type ActionContext,
  type Surface,
} from "./actions";

export interface UseActionsOptions {
  isAdmin?: boolean;
  /** Replaces the default sign-out (sign out of the backend, then go to "/login"). */
  onSignOut?: () => void;
}

/** Runs, labels and filters the program's commands for a component. */
export function useActions({ isAdmin = false, onSignOut }: UseActionsOptions = {}) {
  const navigate = useNavigate();
  const { resolvedTheme, setTheme } = useTheme();

  const context = useMemo<ActionContext>(
    () => ({
      navigate: (path) => void navigate(path),
      signOut:
        onSignOut ??
        (() => {
          void signOut().then(() => navigate("/login"));
        }),
      toggleTheme: () => setTheme(resolvedTheme === "dark" ? "light" : "dark"),
      isAdmin,
      desktop: isDesktop(),
    }),
    [navigate, onSignOut, resolvedTheme, setTheme, isAdmin],
  );

  const run = useCallback(
    (action: Action, payload?: unknown) => dispatch(action, context, payload),
    [context],
  );
  const available = useCallback((action: Action) => isAvailable(action, context), [context]);
  return {
    run,
    available,
    label: (action: Action, surface: Surface) => labelOf(action, surface),
    /** For dispatchers that keep it in a ref (the desktop bridge's long-lived listeners). */
    context,
  };
}
