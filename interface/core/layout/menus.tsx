// The header's menu buttons. Their sheets (and the dialog code behind them) load on the first
// opening: the header is part of the first screen.
import { Menu } from "lucide-react";
import { lazy, Suspense, useState } from "react";
import { useLocation } from "react-router";
import { Button } from "@/shared/ui/button";
import type { Commands, MobileMenuProps } from "./menuSheets";

export type { MobileMenuProps } from "./menuSheets";

const NavSheet = lazy(() => import("./menuSheets").then((m) => ({ default: m.NavSheet })));
const MobileSheet = lazy(() => import("./menuSheets").then((m) => ({ default: m.MobileSheet })));

/** Opens the side sheet from the right, used at non-mobile widths. */
/** The icon button that opens one of the menu sheets. */
function MenuButton(props: { testId: string; label: string; open: boolean; onOpen: () => void }) {
  return (
    <Button
      variant="ghost"
      size="icon"
      data-testid={props.testId}
      aria-haspopup="dialog"
      aria-expanded={props.open}
      onClick={props.onOpen}
    >
      <Menu aria-hidden="true" />
      <span className="sr-only">{props.label}</span>
    </Button>
  );
}

export function NavMenu({ commands }: { commands: Commands }) {
  const [open, setOpen] = useState(false);
  const [opened, setOpened] = useState(false);
  return (
    <>
      <MenuButton
        testId="menu-button"
        label="Open menu"
        open={open}
        onOpen={() => {
          setOpened(true);
          setOpen(true);
        }}
      />
      {opened && (
        <Suspense fallback={null}>
          <NavSheet commands={commands} open={open} setOpen={setOpen} />
        </Suspense>
      )}
    </>
  );
}

/** The menu at mobile width; it closes whenever the route changes. */
export function MobileMenu(props: MobileMenuProps) {
  const { pathname } = useLocation();
  // The menu counts as open only on the path it was opened on, so any route change closes it.
  const [openOn, setOpenOn] = useState<string | null>(null);
  const [opened, setOpened] = useState(false);
  const open = openOn === pathname;
  const setOpen = (next: boolean) => setOpenOn(next ? pathname : null);
  return (
    <>
      <MenuButton
        testId="mobile-menu-button"
        label="Open navigation"
        open={open}
        onOpen={() => {
          setOpened(true);
          setOpen(true);
        }}
      />
      {opened && (
        <Suspense fallback={null}>
          <MobileSheet {...props} open={open} setOpen={setOpen} />
        </Suspense>
      )}
    </>
  );
}
