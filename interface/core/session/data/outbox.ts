// Mail that stayed on this computer: the desktop program lists its data folder's outbox through
// a host command, and a link found in such a mail is followed here, inside the program, by
// handing its one-time token to the auth service.
import type { EmailOtpType } from "@supabase/auth-js";
import { getBackendClient, getBackendSettings } from "@/core/backend";
import { invokeHost } from "@/core/host/host";
import { ServiceError } from "@/shared/errors";

export interface OutboxMessage {
  id: string;
  to: string;
  subject: string;
  /** ISO-8601, or "" when the mail carries no readable date. */
  date: string;
  text: string;
}

function isMessage(value: unknown): value is OutboxMessage {
  if (!value || typeof value !== "object") return false;
  const m = value as Record<string, unknown>;
  return ["id", "to", "subject", "date", "text"].every((key) => typeof m[key] === "string");
}

/** The outbox, newest first. Throws when the host cannot read it. */
export async function listOutbox(): Promise<OutboxMessage[]> {
  const answer = await invokeHost("outbox.list");
  const list = Array.isArray(answer) ? answer.filter(isMessage) : [];
  return [...list].sort((a, b) => b.id.localeCompare(a.id));
}

export interface MailLink {
  href: string;
  token: string;
  type: EmailOtpType;
}

const LINK_TYPES: readonly EmailOtpType[] = ["signup", "recovery", "email_change", "invite"];
const URL_IN_TEXT = /https?:\/\/[^\s<>"]+/g;

/**
 * The sign-in links of a mail: addresses of this backend's verify endpoint with a token and a
 * known type. Links to anywhere else are not followed from here.
 */
export function mailLinks(text: string, backendUrl: string = getBackendSettings().url): MailLink[] {
  let origin: string;
  try {
    origin = new URL(backendUrl).origin;
  } catch {
    return [];
  }
  const links: MailLink[] = [];
  for (const [href] of text.matchAll(URL_IN_TEXT)) {
    let url: URL;
    try {
      url = new URL(href);
    } catch {
      continue;
    }
    const token = url.searchParams.get("token");
    const type = url.searchParams.get("type") as EmailOtpType | null;
    if (url.origin !== origin || url.pathname !== "/auth/v1/verify") continue;
    if (!token || !type || !LINK_TYPES.includes(type)) continue;
    links.push({ href, token, type });
  }
  return links;
}

/** Where the program goes once a link's token is accepted. */
export function pathAfterLink(type: EmailOtpType): string {
  if (type === "recovery") return "/reset-password";
  if (type === "email_change") return "/app/settings";
  return "/app";
}

/** Follows a mailed link inside the program: the token becomes this page's session. */
export async function followMailLink(link: MailLink): Promise<string> {
  const { error } = await getBackendClient().auth.verifyOtp({
    token_hash: link.token,
    type: link.type,
  });
  if (error) throw ServiceError.from(error, "This link has expired or is invalid.");
  return pathAfterLink(link.type);
}
