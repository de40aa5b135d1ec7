/** Stands in for a screen outside the signed-in area whose feature is not built yet. */
export function PublicPlaceholderScreen({ feature }: { feature: string }) {
  return (
    <div className="min-h-screen">
      <section className="mx-auto max-w-3xl px-4 py-12" data-placeholder={feature}>
        <h1 className="mb-2 font-serif text-2xl font-bold">{feature}</h1>
        <p className="text-muted-foreground">This part of Calamo is not available yet.</p>
      </section>
    </div>
  );
}
