import { Moon, Sun } from "lucide-react";
import { useTheme } from "next-themes";
import { ACTIONS, useActions } from "@/core/actions";
import { Button } from "@/shared/ui/button";

// The hint is the browser's own (title): the header is on the first screen, and the styled
// tooltip's positioning code would be the largest part of it.
export function ThemeToggle() {
  const { resolvedTheme } = useTheme();
  const commands = useActions();
  const isDark = resolvedTheme === "dark";
  const handleToggle = () => commands.run(ACTIONS.toggleTheme);
  return (
    <Button
      variant="ghost"
      size="icon"
      onClick={handleToggle}
      data-testid="theme-toggle"
      title={isDark ? "Switch to light mode" : "Switch to dark mode"}
    >
      {isDark ? <Sun aria-hidden="true" /> : <Moon aria-hidden="true" />}
      <span className="sr-only">{commands.label(ACTIONS.toggleTheme, "header")}</span>
    </Button>
  );
}
