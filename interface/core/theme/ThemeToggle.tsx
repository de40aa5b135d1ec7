import { Moon, Sun } from "lucide-react";
import { useTheme } from "next-themes";
import { ACTIONS, useActions } from "@/core/actions";
import { Button } from "@/shared/ui/button";
import { Tooltip, TooltipContent, TooltipTrigger } from "@/shared/ui/tooltip";

export function ThemeToggle() {
  const { resolvedTheme } = useTheme();
  const commands = useActions();
  const isDark = resolvedTheme === "dark";
  const handleToggle = () => commands.run(ACTIONS.toggleTheme);
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        <Button variant="ghost" size="icon" onClick={handleToggle} data-testid="theme-toggle">
          {isDark ? <Sun aria-hidden="true" /> : <Moon aria-hidden="true" />}
          <span className="sr-only">{commands.label(ACTIONS.toggleTheme, "header")}</span>
        </Button>
      </TooltipTrigger>
      <TooltipContent>{isDark ? "Switch to light mode" : "Switch to dark mode"}</TooltipContent>
    </Tooltip>
  );
}
