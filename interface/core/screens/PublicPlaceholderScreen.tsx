import { Link } from "react-router";

/** Stands in for a screen outside the signed-in area whose feature is not built yet. */
export function PublicPlaceholderScreen({ feature, title }: { feature: string; title: string }) {
  return (
    <div className="min-h-screen">
      <section className="mx-auto max-w-3xl px-4 py-12" data-placeholder={feature}>
        <h1 className="mb-2 font-serif text-2xl font-bold">{title}</h1>
        <p className="mb-6 text-muted-foreground">This part of Calamo is not available yet.</p>
        <Link
          to="/"
          className="text-sm font-medium text-primary underline-offset-4 hover:underline"
        >
          Return Home
        </Link>
      </section>
    </div>
  );
}
