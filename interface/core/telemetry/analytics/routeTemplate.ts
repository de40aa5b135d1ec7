// Paths sent to analytics name the screen, never the book, author site or record behind it.

const ROUTE_RULES: Array<[RegExp, string]> = [
  [/^\/app\/book\/[^/]+/i, "/app/book/:bookId"],
  [/^\/read\/[^/]+/i, "/read/:bookId"],
  [/^\/a\/[^/]+/i, "/a/:slug"],
  [/^\/blog\/[^/]+/i, "/blog/:slug"],
  [/^\/admin\/blog\/[^/]+/i, "/admin/blog/:id"],
  [/^\/admin\/surveys\/[^/]+/i, "/admin/surveys/:id"],
  [/^\/survey\/[^/]+/i, "/survey/:id"],
];

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

export function routeTemplate(path: string): string {
  const bare = path.split(/[?#]/, 1)[0]?.trim() || "/";
  for (const [pattern, template] of ROUTE_RULES) {
    if (pattern.test(bare)) return template;
  }
  return bare
    .split("/")
    .map((segment) => (UUID.test(segment) ? ":id" : segment))
    .join("/");
}
