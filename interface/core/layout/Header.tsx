import { ArrowLeft, LifeBuoy, Shield } from "lucide-react";
import { isValidElement, type ReactNode } from "react";
import { useNavigate } from "react-router";
import { useIsMobileWidth } from "@/core/platform";
import { useAuth } from "@/core/session";
import { openSupportDialog } from "@/core/support";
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

function SupportButton({ compact }: { compact: boolean }) {
  return (
    <Button
      variant="ghost"
      size={compact ? "icon" : "default"}
      onClick={() => openSupportDialog("feature")}
      aria-label="Get Support & Feedback"
    >
      <LifeBuoy aria-hidden="true" />
      {!compact && <span className="hidden lg:inline">Get Support & Feedback</span>}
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
  const { signOut } = useAuth();

  const handleBack = () => (onBack ? onBack() : navigate(backPath));
  const handleSignOut =
    onSignOut ??
    (() => {
      void signOut().then(() => navigate("/login"));
    });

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
            <SupportButton compact />
            <ThemeToggle />
            <MobileMenu
              isAdmin={isAdmin}
              onSignOut={handleSignOut}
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
            <SupportButton compact={false} />
            <ThemeToggle />
            {isAdmin && (
              <Button variant="outline" onClick={() => navigate("/admin")}>
                <Shield aria-hidden="true" />
                Admin
              </Button>
            )}
            <NavMenu onSignOut={handleSignOut} />
          </div>
        )}
      </div>
    </header>
  );
}
