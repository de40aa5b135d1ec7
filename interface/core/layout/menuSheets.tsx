// The menus' sheets, loaded with the first opening (see menus.tsx).
import { ArrowLeft } from "lucide-react";
import type { ReactNode } from "react";
import { useLocation, useNavigate } from "react-router";
import { ACTIONS, type Action, type Surface, type useActions } from "@/core/actions";
import { isMobileProgram } from "@/core/platform";
import { Button } from "@/shared/ui/button";
import { cn } from "@/shared/ui/cn";
import { Sheet, SheetContent, SheetDescription, SheetTitle } from "@/shared/ui/sheet";
import { isEntryActive, navEntries } from "./navigation";

export type Commands = ReturnType<typeof useActions>;

/** A menu entry of a command; it closes the menu, then runs the command. */
function CommandButton({
  action,
  surface,
  commands,
  close,
  destructive = false,
}: {
  action: Action;
  surface: Surface;
  commands: Commands;
  close: () => void;
  destructive?: boolean;
}) {
  if (!commands.available(action)) return null;
  const Icon = action.icon;
  return (
    <Button
      variant="ghost"
      className={cn(
        "justify-start",
        destructive && "mt-auto text-destructive hover:text-destructive",
      )}
      onClick={() => {
        close();
        commands.run(action);
      }}
    >
      {Icon && <Icon aria-hidden="true" />}
      {commands.label(action, surface)}
    </Button>
  );
}

function NavigateGroup({ onChoose }: { onChoose: (path: string) => void }) {
  const { pathname } = useLocation();
  return (
    <div role="group" aria-label="Navigate" className="flex flex-col gap-1">
      <p className="px-2 text-xs font-semibold uppercase tracking-wide text-muted-foreground">
        Navigate
      </p>
      {navEntries(isMobileProgram()).map((entry) => {
        const active = isEntryActive(entry, pathname);
        return (
          <Button
            key={entry.path}
            variant={active ? "secondary" : "ghost"}
            className={cn("justify-start", active && "font-semibold text-primary")}
            aria-current={active ? "page" : undefined}
            onClick={() => onChoose(entry.path)}
          >
            {entry.label}
          </Button>
        );
      })}
    </div>
  );
}

/** The menu's side sheet at non-mobile widths. */
export function NavSheet({
  commands,
  open,
  setOpen,
}: {
  commands: Commands;
  open: boolean;
  setOpen: (open: boolean) => void;
}) {
  const navigate = useNavigate();
  const close = () => setOpen(false);
  const handleChoose = (path: string) => {
    close();
    navigate(path);
  };
  return (
    <Sheet open={open} onOpenChange={setOpen}>
      <SheetContent side="right">
        <SheetTitle>Menu</SheetTitle>
        <SheetDescription className="sr-only">Move between the parts of Calamo</SheetDescription>
        <NavigateGroup onChoose={handleChoose} />
        <div role="group" aria-label="Account" className="flex flex-col gap-1">
          <p className="px-2 text-xs font-semibold uppercase tracking-wide text-muted-foreground">
            Account
          </p>
          <CommandButton
            action={ACTIONS.openSettings}
            surface="menu"
            commands={commands}
            close={close}
          />
        </div>
        <CommandButton
          action={ACTIONS.signOut}
          surface="menu"
          commands={commands}
          close={close}
          destructive
        />
      </SheetContent>
    </Sheet>
  );
}

export interface MobileMenuProps {
  commands: Commands;
  backButton?: { text: string; onBack: () => void };
  actions?: ReactNode;
}

/** The menu's sheet at mobile width. */
export function MobileSheet({
  commands,
  backButton,
  actions,
  open,
  setOpen,
}: MobileMenuProps & { open: boolean; setOpen: (open: boolean) => void }) {
  const navigate = useNavigate();
  const handleChoose = (path: string) => {
    setOpen(false);
    navigate(path);
  };
  return (
    <Sheet open={open} onOpenChange={setOpen}>
      <SheetContent side="right">
        <SheetTitle>Menu</SheetTitle>
        <SheetDescription className="sr-only">Move between the parts of Calamo</SheetDescription>
        {backButton && (
          <Button
            variant="ghost"
            className="justify-start"
            onClick={() => {
              setOpen(false);
              backButton.onBack();
            }}
          >
            <ArrowLeft aria-hidden="true" />
            {backButton.text}
          </Button>
        )}
        {actions && <div className="flex flex-wrap gap-2">{actions}</div>}
        <NavigateGroup onChoose={handleChoose} />
        <div role="group" aria-label="Settings" className="flex flex-col gap-1">
          <p className="px-2 text-xs font-semibold uppercase tracking-wide text-muted-foreground">
            Settings
          </p>
          <CommandButton
            action={ACTIONS.openAdmin}
            surface="mobileMenu"
            commands={commands}
            close={() => setOpen(false)}
          />
          <CommandButton
            action={ACTIONS.openSettings}
            surface="mobileMenu"
            commands={commands}
            close={() => setOpen(false)}
          />
        </div>
        <CommandButton
          action={ACTIONS.signOut}
          surface="mobileMenu"
          commands={commands}
          close={() => setOpen(false)}
          destructive
        />
      </SheetContent>
    </Sheet>
  );
}
