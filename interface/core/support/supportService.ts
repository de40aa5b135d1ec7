// Support requests: a ticket in the help desk, or, when the help desk cannot take it, a feedback
// record kept by the backend for a signed-in user. The caller learns whether the request
// arrived anywhere; a made-up ticket number is only given when the backend kept the message.
import { currentServiceKind, getBackendSettings, functionUrl } from "@/core/backend";
import { logger } from "@/core/logging";
import { getPlatformLabel, isMobileProgram } from "@/core/platform";
import { accessToken } from "@/core/session/data/session";

export const APP_VERSION = "1.1.17";
export const SUPPORT_EMAIL = "support@calamo.app";
const MONITOR_EMAIL = "ai-monitor@calamo.app";
const MONITOR_NAME = "Calamo AI Monitor";
const GENERIC_EMAIL = "author@calamo.app";
const GENERIC_NAME = "Calamo Author";

export interface SupportRequest {
  category: string;
  subject: string;
  description: string;
  userEmail?: string | null;
  userName?: string | null;
  userId?: string | null;
  route?: string;
  notifyUser?: boolean;
}

export interface TicketResult {
  /** False only when neither the help desk nor the backend took the request. */
  success: boolean;
  ticketId?: string;
  linearUrl?: string;
  wasFallback?: boolean;
  /**
   * The request was kept by the desktop program's own backend, which nobody else reads: the
   * author still has to send it. `requestText` is then the whole request with its diagnostics.
   */
  savedLocally?: boolean;
  requestText?: string;
}

/** What the page tells about its environment; a seam for tests. */
export interface ClientEnvironment {
  platformLabel: string;
  viewport: string;
  online: boolean;
  userAgent: string;
  now: Date;
  isNative: boolean;
  platform: string;
}

export function currentEnvironment(): ClientEnvironment {
  const hasWindow = typeof window !== "undefined";
  return {
    platformLabel: getPlatformLabel(),
    viewport: hasWindow ? `${window.innerWidth}x${window.innerHeight}` : "unknown",
    online: typeof navigator === "undefined" ? true : navigator.onLine,
    userAgent: typeof navigator === "undefined" ? "" : navigator.userAgent,
    now: new Date(),
    isNative: isMobileProgram(),
    platform: isMobileProgram() ? (window.Capacitor?.getPlatform?.() ?? "web") : "web",
  };
}

export function currentRoute(): string {
  if (typeof window === "undefined") return "/";
  return `${window.location.pathname}${window.location.hash}`;
}

/** The Markdown block appended to every ticket's description. */
export function diagnosticsBlock(request: SupportRequest, env: ClientEnvironment): string {
  const route = request.route ?? currentRoute();
  const rows: [string, string, boolean][] = [
    ["Product", "Calamo", false],
    ["Client Environment", env.platformLabel, false],
    ["Reported Route", route, true],
    ["Screen / Viewport", env.viewport, true],
    ["App / Bundle Version", APP_VERSION, true],
    ["Connection Status", env.online ? "Online" : "Offline", true],
    ["User Agent", env.userAgent, true],
  ];
  if (request.notifyUser === false) {
    rows.push(
      ["Author Email", request.userEmail || "anonymous", true],
      ["Author Name", request.userName || GENERIC_NAME, true],
      ["Author ID", request.userId || "anonymous", true],
    );
  }
  rows.push(["Submitted At", env.now.toISOString(), true]);
  const lines = rows.map(
    ([label, value, code]) => `- **${label}:** ${code ? `\`${value}\`` : value}`,
  );
  return ["---", "### 🔍 Client Diagnostics & Telemetry", ...lines].join("\n");
}

export function ticketDescription(request: SupportRequest, env: ClientEnvironment): string {
  return `${request.description.trim()}\n\n${diagnosticsBlock(request, env)}`;
}

/** The request as the author sends it on by hand: subject, text and diagnostics. */
export function requestText(request: SupportRequest, env: ClientEnvironment): string {
  return `${request.subject.trim()}\n\n${ticketDescription(request, env)}`;
}

/** The JSON body posted to the help desk's ticket endpoint. */
export function ticketPayload(request: SupportRequest, env: ClientEnvironment) {
  const notify = request.notifyUser !== false;
  const user = notify
    ? {
        email: request.userEmail || GENERIC_EMAIL,
        name: request.userName || GENERIC_NAME,
        id: request.userId || "anonymous",
      }
    : { email: MONITOR_EMAIL, name: MONITOR_NAME, id: request.userId || "anonymous" };
  return {
    title: request.subject.trim(),
    description: ticketDescription(request, env),
    product: "calamo",
    category: request.category,
    priority: request.category === "bug" ? 2 : 3,
    notifyUser: notify,
    notify_user: notify,
    sendConfirmation: notify,
    user,
    route: request.route ?? currentRoute(),
  };
}

/** The server function's body for the fallback record (the user's text, no diagnostics). */
export function feedbackPayload(request: SupportRequest, env: ClientEnvironment) {
  return {
    feedbackType: request.category === "feature" ? "suggestion" : request.category,
    subject: request.subject,
    message: request.description,
    metadata: {
      url: request.route ?? currentRoute(),
      userAgent: env.userAgent,
      screenSize: env.viewport,
      isNative: env.isNative,
      platform: env.platform,
      appVersion: APP_VERSION,
    },
  };
}

/**
 * Base address of the help desk: a build setting, else this program's own backend, which
 * answers the same ticket endpoint.
 */
export function helpDeskBaseUrl(): string {
  const configured = import.meta.env.VITE_CALAMO_HELP_DESK_URL;
  if (configured && /^https?:\/\//.test(configured)) return configured.replace(/\/+$/, "");
  return getBackendSettings().url;
}

function sameOrigin(a: string, b: string): boolean {
  try {
    return new URL(a).origin === new URL(b).origin;
  } catch {
    return false;
  }
}

async function postTicket(
  request: SupportRequest,
  env: ClientEnvironment,
  token: string | null,
): Promise<TicketResult | null> {
  const base = helpDeskBaseUrl();
  const { url: backendUrl, publishableKey } = getBackendSettings();
  const headers: Record<string, string> = { "Content-Type": "application/json" };
  // Our own backend learns who is asking; an outside help desk never receives our tokens.
  if (sameOrigin(base, backendUrl)) {
    headers.apikey = publishableKey;
    headers.Authorization = `Bearer ${token ?? publishableKey}`;
  }
  try {
    const response = await fetch(`${base}/api/ticket`, {
      method: "POST",
      headers,
      body: JSON.stringify(ticketPayload(request, env)),
    });
    const body: unknown = response.ok ? await response.json().catch(() => null) : null;
    const ticket = (body as { ticket?: { identifier?: unknown; url?: unknown } } | null)?.ticket;
    if (response.ok && ticket && typeof ticket.identifier === "string") {
      return {
        success: true,
        ticketId: ticket.identifier,
        linearUrl: typeof ticket.url === "string" && ticket.url ? ticket.url : undefined,
      };
    }
    logger.warn(
      "[SupportService] Remote API returned non-200 or unexpected structure. Falling back to local queue.",
      { status: response.status },
    );
  } catch (error) {
    logger.warn(`[SupportService] Network error submitting to ${new URL(base).host}`, {
      error: error instanceof Error ? error.message : String(error),
    });
  }
  return null;
}

async function postFeedback(
  request: SupportRequest,
  env: ClientEnvironment,
  token: string,
): Promise<boolean> {
  try {
    const response = await fetch(functionUrl("send-feedback"), {
      method: "POST",
      headers: {
        "Content-Type": "application/json",
        apikey: getBackendSettings().publishableKey,
        Authorization: `Bearer ${token}`,
      },
      body: JSON.stringify(feedbackPayload(request, env)),
    });
    if (response.ok) return true;
    const body = (await response.json().catch(() => null)) as { error?: unknown } | null;
    throw new Error(typeof body?.error === "string" ? body.error : `HTTP ${response.status}`);
  } catch (error) {
    logger.error("[SupportService] Local fallback submission failed:", error);
    return false;
  }
}

/** Files a support request; never throws. */
export async function submitSupportTicket(
  request: SupportRequest,
  env: ClientEnvironment = currentEnvironment(),
): Promise<TicketResult> {
  const filled: SupportRequest = {
    ...request,
    route: request.route ?? currentRoute(),
    notifyUser: request.notifyUser ?? true,
  };
  // The desktop's own backend has no operator: what it keeps stays on this computer.
  const local = (result: TicketResult, ownBackend: boolean): TicketResult =>
    ownBackend && currentServiceKind()?.desktop
      ? { ...result, savedLocally: true, requestText: requestText(filled, env) }
      : result;
  try {
    const token = await accessToken();
    const remote = await postTicket(filled, env, token);
    if (remote) return local(remote, sameOrigin(helpDeskBaseUrl(), getBackendSettings().url));
    if (token && (await postFeedback(filled, env, token))) {
      return local(
        {
          success: true,
          ticketId: `CALAMO-${1000 + Math.floor(Math.random() * 9000)}`,
          wasFallback: true,
        },
        true,
      );
    }
    logger.error(
      "[SupportService] The support request reached neither the help desk nor the backend.",
      undefined,
      {
        category: filled.category,
        route: filled.route,
      },
    );
  } catch (error) {
    logger.error("[SupportService] The support request failed:", error);
  }
  return { success: false, wasFallback: true };
}
