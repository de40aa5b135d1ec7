/** The only addresses a link in a section may point to. */
const ALLOWED_SCHEMES = new Set(["http:", "https:", "mailto:"]);

/**
 * Whether a link address may stay in a section's text: an absolute http, https or mailto
 * address. Relative addresses and every other scheme (javascript:, data:, file:, ...) are
 * refused, so the link mark is dropped and its text kept.
 */
export function isAllowedLinkHref(href: string): boolean {
  // Browsers ignore leading control characters and spaces in an address; so does the check.
  // eslint-disable-next-line no-control-regex
  const trimmed = href.replace(/^[\u0000-\u0020]+/, "");
  let url: URL;
  try {
    url = new URL(trimmed);
  } catch {
    return false;
  }
  return ALLOWED_SCHEMES.has(url.protocol) && (url.protocol === "mailto:" || url.host !== "");
}
