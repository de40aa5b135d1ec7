import { ArrowLeft } from "lucide-react";
import { isValidElement, type ReactNode } from "react";
import { useNavigate } from "react-router";
import { useIsMobileWidth } from "@/core/platform";
import { ACTIONS, useActions } from "@/core/actions";
import { ThemeToggle } from "@/core/theme/ThemeToggle";
import { Button } from "@/shared/ui/button";
import { cn } from "@/shared/ui/cn";
import { MobileMenu, NavMenu } from "./menus";

export interface HeaderProps {
  /** Text shown as a serif heading, or any element. */
  title: ReactNode;
  icon?: ReactNode;
  subtitle?: ReactNode;
  showBackButton?: boolean;
  backPath?: string;
  onBack?: () => void;
  backButtonText?: string;
  isAdmin?: boolean;
  onSignOut?: () => void;
  actions?: ReactNode;
  fullWidth?: boolean;
}

type Commands = ReturnType<typeof useActions>;

function SupportButton({ compact, commands }: { compact: boolean; commands: Commands }) {
  const action = ACTIONS.openSupport;
  const Icon = action.icon;
  const text = commands.label(action, "header");
  return (
    <Button
      variant="ghost"
      size={compact ? "icon" : "default"}
      onClick={() => commands.run(action)}
      aria-label={text}
    >
      <Icon aria-hidden="true" />
      {!compact && <span className="hidden lg:inline">{text}</span>}
    </Button>
  );
}

export function Header({
  title,
  icon,
  subtitle,
  showBackButton = false,
  backPath = "/app",
  onBack,
  backButtonText = "Back to Dashboard",
  isAdmin = false,
  onSignOut,
  actions,
  fullWidth = false,
}: HeaderProps) {
  const navigate = useNavigate();
  const isMobile = useIsMobileWidth();
  const commands = useActions({ isAdmin, onSignOut });
  const AdminIcon = ACTIONS.openAdmin.icon;

  const handleBack = () => (onBack ? onBack() : navigate(backPath));

  const heading = isValidElement(title) ? (
    title
  ) : (
    <h1 className={cn("truncate font-serif font-bold", isMobile ? "text-lg" : "text-2xl")}>
      {title}
    </h1>
  );

  return (
    <header className="sticky top-0 z-40 border-b border-border bg-background/95 backdrop-blur">
      <div
        className={cn(
          "flex h-16 items-center justify-between gap-3 px-4",
          !fullWidth && "mx-auto max-w-7xl",
        )}
      >
        <div className="flex min-w-0 items-center gap-3">
          {icon && <span className="shrink-0">{icon}</span>}
          <div className="min-w-0">
            {heading}
            {subtitle && (
              <p className="hidden truncate text-sm text-muted-foreground sm:block">{subtitle}</p>
            )}
          </div>
        </div>
        {isMobile ? (
          <div className="flex items-center gap-1" data-testid="header-mobile">
            <SupportButton compact commands={commands} />
            <ThemeToggle />
            <MobileMenu
              commands={commands}
              backButton={showBackButton ? { text: backButtonText, onBack: handleBack } : undefined}
              actions={actions}
            />
          </div>
        ) : (
          <div className="flex items-center gap-2" data-testid="header-wide">
            {showBackButton && (
              <Button variant="ghost" onClick={handleBack}>
                <ArrowLeft aria-hidden="true" />
                {backButtonText}
              </Button>
            )}
            {actions}
            <SupportButton compact={false} commands={commands} />
            <ThemeToggle />
            {commands.available(ACTIONS.openAdmin) && (
              <Button variant="outline" onClick={() => commands.run(ACTIONS.openAdmin)}>
                <AdminIcon aria-hidden="true" />
                {commands.label(ACTIONS.openAdmin, "header")}
              </Button>
            )}
            <NavMenu commands={commands} />
          </div>
        )}
      </div>
    </header>
  );
}
