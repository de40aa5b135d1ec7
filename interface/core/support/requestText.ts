/** The subject used when the author leaves it empty. */
export function defaultSubject(category: string, route: string): string {
  if (category === "bug") return `Bug report on ${route}`;
  if (category === "feature") return "Feature suggestion for Calamo";
  return `Help question on ${route}`;
}

/** How the request names its author: pen name, full name, the e-mail's local part, or a default. */
export function supportName(
  profile: { pen_name?: string | null; full_name?: string | null } | null | undefined,
  email: string | null | undefined,
): string {
  const pen = profile?.pen_name?.trim();
  if (pen) return pen;
  const full = profile?.full_name?.trim();
  if (full) return full;
  const local = email?.split("@")[0]?.trim();
  if (local) return local;
  return "Calamo Author";
}
