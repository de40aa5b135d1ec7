import { Header } from "@/core/layout/Header";

/**
 * Stands in for a signed-in screen whose feature is not built yet, so its route, guard, error
 * boundary and lazy loading work today. Each feature replaces its placeholder with the real screen.
 */
export function PlaceholderScreen({ feature }: { feature: string }) {
  return (
    <>
      <Header title={feature} />
      <section className="mx-auto max-w-3xl px-4 py-12" data-placeholder={feature}>
        <p className="text-muted-foreground">This part of Calamo is not available yet.</p>
      </section>
    </>
  );
}
