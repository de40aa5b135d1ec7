import { Header } from "@/core/layout/Header";

/**
 * Stands in for a signed-in screen whose feature is not built yet, so its route, guard, error
 * boundary and lazy loading work today. It shows the feature's name as the menus give it and a
 * way back to the dashboard (which itself needs none). Each feature replaces its placeholder with
 * the real screen.
 */
export function PlaceholderScreen({
  feature,
  title,
  isHome = false,
}: {
  /** The feature's name in code, for tests and error reports. */
  feature: string;
  /** The name the author reads, as the menus give it. */
  title: string;
  isHome?: boolean;
}) {
  return (
    <>
      <Header title={title} showBackButton={!isHome} />
      <section className="mx-auto max-w-3xl px-4 py-12" data-placeholder={feature}>
        <p className="text-muted-foreground">This part of Calamo is not available yet.</p>
      </section>
    </>
  );
}
