// The only data usage analytics may carry: property names on an allow-list, never a name that
// could hold the author's words, names or secrets, and addresses reduced to route templates.

import { MARKETING_SITE_URL } from "@/core/config/site";
import { routeTemplate } from "./routeTemplate";

export const SUPER_PROPERTY_NAMES = [
  "product",
  "platform",
  "platform_category",
  "app_version",
  "environment",
] as const;

export const REDACTED_PROPERTY_NAMES = new Set([
  "content",
  "html",
  "htmlcontent",
  "text",
  "body",
  "manuscript",
  "excerpt",
  "chapter_excerpt",
  "prompt",
  "system_prompt",
  "user_prompt",
  "messages",
  "message",
  "reply",
  "input",
  "output",
  "$ai_input",
  "$ai_output_choices",
  "original_text",
  "suggested_text",
  "suggested_value",
  "current_value",
  "description",
  "bio",
  "short_bio",
  "long_bio",
  "backstory",
  "notes",
  "note",
  "feedback_note",
  "reason_text",
  "title",
  "book_title",
  "chapter_title",
  "section_title",
  "series_name",
  "name",
  "full_name",
  "pen_name",
  "author",
  "password",
  "token",
  "secret",
  "apikey",
  "api_key",
  "access_token",
  "refresh_token",
  "authorization",
  "client_secret",
  "clientsecret",
  "custom_domain",
  "domain",
]);

/** The analytics client's own properties that describe the visit rather than the author. */
const CLIENT_PROPERTY_NAMES = [
  // identity and session
  "distinct_id",
  "$device_id",
  "$user_id",
  "$anon_distinct_id",
  "$is_identified",
  "$process_person_profile",
  "$session_id",
  "$window_id",
  "$session_entry_url",
  "$session_entry_pathname",
  "$session_entry_referrer",
  "$session_entry_referring_domain",
  "$session_entry_host",
  // page views, time and library
  "$pageview_id",
  "$prev_pageview_id",
  "$prev_pageview_pathname",
  "$prev_pageview_duration",
  "$prev_pageview_last_scroll",
  "$prev_pageview_last_scroll_percentage",
  "$prev_pageview_max_scroll",
  "$prev_pageview_max_scroll_percentage",
  "$prev_pageview_last_content",
  "$prev_pageview_last_content_percentage",
  "$prev_pageview_max_content",
  "$prev_pageview_max_content_percentage",
  "$time",
  "$insert_id",
  "$lib",
  "$lib_version",
  "$lib_rateLimit_remaining_tokens",
  "$configured_session_timeout_ms",
  // URL, referrer, search engine and entry
  "$current_url",
  "$host",
  "$pathname",
  "$referrer",
  "$referring_domain",
  "$search_engine",
  "$initial_current_url",
  "$initial_pathname",
  "$initial_referrer",
  // screen, device, operating system, browser, viewport, time zone
  "$screen_height",
  "$screen_width",
  "$viewport_height",
  "$viewport_width",
  "$device_type",
  "$device",
  "$os",
  "$os_name",
  "$os_version",
  "$browser",
  "$browser_version",
  "$browser_language",
  "$browser_language_prefix",
  "$timezone",
  "$timezone_offset",
];

const CAMPAIGN_PROPERTY_NAMES = [
  "utm_source",
  "utm_medium",
  "utm_campaign",
  "utm_content",
  "utm_term",
  "gad_source",
];

const PROGRAM_PROPERTY_NAMES = [
  "signup_method",
  "auth_method",
  "writing_goal",
  "primary_genre",
  "stage",
  "support_needs_count",
  "language",
  "is_returning_session",
  "surface",
  "reason",
  "feature",
  "book_type",
  "template_applied",
  "series_linked",
  "is_first_book",
  "creation_method",
  "source",
  "words_written",
  "duration_seconds",
  "word_count_bucket",
  "milestone_type",
  "milestone_words",
  "snapshot_type",
  "word_count",
  "chapter_count",
  "section_count",
  "total_word_count",
  "format",
  "export_type",
  "citation_style",
  "entity_type",
  "idea_type",
  "book_linked",
  "count",
  "conversion_type",
  "conversion_types",
  "created_new_plan",
  "archive_after_conversion",
  "archived_after_conversion",
  "location",
  "has_book_context",
  "has_section_context",
  "is_new_session",
  "feedback",
  "tag",
  "suggestion_count",
  "suggestions_count",
  "decision",
  "scope",
  "category",
  "has_room",
  "is_enabled",
  "published_status",
  "theme_id",
  "has_custom_domain",
  "challenge_id",
  "role",
  "invite_status",
  "migrate_characters",
  "migrate_locations",
  "migrated_characters",
  "migrated_locations",
  "manual",
  "issues_found",
];

export const EVENT_ALLOW_LIST: ReadonlySet<string> = new Set([
  ...SUPER_PROPERTY_NAMES,
  "route_template",
  ...CLIENT_PROPERTY_NAMES,
  ...CAMPAIGN_PROPERTY_NAMES,
  ...PROGRAM_PROPERTY_NAMES,
]);

export const PERSON_ALLOW_LIST: ReadonlySet<string> = new Set([
  "email",
  ...SUPER_PROPERTY_NAMES,
  "onboarding_completed",
  "primary_genre",
  "writing_stage",
  "has_created_manuscript",
  "$initial_os",
  "$initial_os_version",
  "$initial_browser",
  "$initial_browser_version",
  "$initial_device_type",
  "$initial_current_url",
  "$initial_pathname",
  "$initial_host",
  "$initial_referrer",
  "$initial_referring_domain",
  "$initial_search_engine",
  "$initial_utm_source",
  "$initial_utm_medium",
  "$initial_utm_campaign",
  "$initial_utm_content",
  "$initial_utm_term",
  "$initial_gad_source",
]);

const URL_PROPERTIES = new Set([
  "$current_url",
  "$pathname",
  "$referrer",
  "$initial_current_url",
  "$initial_pathname",
  "$initial_referrer",
  "$prev_pageview_pathname",
  "$session_entry_url",
  "$session_entry_pathname",
  "$session_entry_referrer",
]);

const PATH_PROPERTIES = new Set([
  "$pathname",
  "$initial_pathname",
  "$prev_pageview_pathname",
  "$session_entry_pathname",
]);

export const TEXT_LIMIT = 80;
export const TRUNCATED_SUFFIX = "...[truncated]";
export const EMAIL_LIMIT = 254;
export const ARRAY_LIMIT = 15;

function cutText(text: string): string {
  return text.length > TEXT_LIMIT ? `${text.slice(0, TEXT_LIMIT)}${TRUNCATED_SUFFIX}` : text;
}

function originOf(url: URL): string {
  // Custom schemes (the desktop program's page) have an opaque origin; keep scheme and host.
  return url.origin !== "null" ? url.origin : `${url.protocol}//${url.host}`;
}

/** An address becomes its origin plus the route template of its path. */
export function reduceUrl(value: string): string {
  if (value === "$direct") return value;
  try {
    const url = new URL(value, MARKETING_SITE_URL);
    return `${originOf(url)}${routeTemplate(url.pathname)}`;
  } catch {
    return routeTemplate(value);
  }
}

function isRedacted(name: string): boolean {
  return REDACTED_PROPERTY_NAMES.has(name) || REDACTED_PROPERTY_NAMES.has(name.toLowerCase());
}

function isAllowed(name: string, allow: ReadonlySet<string>): boolean {
  return allow.has(name) || allow.has(name.toLowerCase());
}

function cleanValue(name: string, value: unknown): unknown {
  if (URL_PROPERTIES.has(name)) {
    if (typeof value !== "string") return undefined;
    return PATH_PROPERTIES.has(name) ? routeTemplate(value) : reduceUrl(value);
  }
  if (name.toLowerCase() === "email" && typeof value === "string") {
    return value.trim().toLowerCase().slice(0, EMAIL_LIMIT);
  }
  if (typeof value === "string") return cutText(value);
  if (typeof value === "number" || typeof value === "boolean" || value === null) return value;
  if (Array.isArray(value)) {
    return value
      .filter((item) => ["string", "number", "boolean"].includes(typeof item))
      .slice(0, ARRAY_LIMIT)
      .map((item: unknown) => (typeof item === "string" ? cutText(item) : item));
  }
  return undefined;
}

/** Keeps only allowed, harmless properties, in the shape the analytics service may receive. */
export function sanitizeProperties(
  properties: Record<string, unknown> | null | undefined,
  allow: ReadonlySet<string>,
): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  if (!properties || typeof properties !== "object") return out;
  for (const [rawName, value] of Object.entries(properties)) {
    if (value === undefined) continue;
    const name = rawName.trim();
    if (isRedacted(name) || !isAllowed(name, allow)) continue;
    const clean = cleanValue(name, value);
    if (clean !== undefined) out[name] = clean;
  }
  return out;
}
