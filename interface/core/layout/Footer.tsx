import { MARKETING_SITE_URL } from "@/core/config/site";
import { ACTIONS, useActions } from "@/core/actions";
import { StatusIndicator } from "./StatusIndicator";

/** The legal pages live on the product's web site; the program opens them outside itself. */
export function Footer() {
  const commands = useActions();
  return (
    <footer className="border-t border-border px-4 py-4 text-xs text-muted-foreground">
      <div className="mx-auto flex max-w-7xl flex-wrap items-center justify-between gap-3">
        <span>© {new Date().getFullYear()} Calamo. Crafted for storytellers.</span>
        <div className="flex items-center gap-4">
          <button
            type="button"
            onClick={() => commands.run(ACTIONS.openSupport)}
            className="hover:text-foreground"
          >
            {commands.label(ACTIONS.openSupport, "footer")}
          </button>
          <nav className="flex items-center gap-4" aria-label="Legal">
            <a
              href={`${MARKETING_SITE_URL}/terms`}
              target="_blank"
              rel="noopener noreferrer"
              className="hover:text-foreground"
            >
              Terms
            </a>
            <a
              href={`${MARKETING_SITE_URL}/privacy`}
              target="_blank"
              rel="noopener noreferrer"
              className="hover:text-foreground"
            >
              Privacy
            </a>
            <StatusIndicator compact />
          </nav>
        </div>
      </div>
    </footer>
  );
}
