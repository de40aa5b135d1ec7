import { createClient, type SupabaseClient } from "@supabase/supabase-js";
import { isNative } from "@/core/platform/platform";
import type { BackendSettings } from "./config";
import {
  sharedRefresh,
  withExpiredTokenRetry,
  withNativeTimeout,
  type FetchFn,
} from "./fetchWrappers";

let client: SupabaseClient | null = null;
let settings: BackendSettings | null = null;

/** "sb-{project reference}-auth-token", the reference being the first label of the host name. */
export function sessionStorageKey(url: string): string {
  return `sb-${new URL(url).hostname.split(".")[0]}-auth-token`;
}

export function makeBackendFetch(
  baseFetch: FetchFn,
  refreshToken: () => Promise<string | null>,
  native: () => boolean = isNative,
): FetchFn {
  return withExpiredTokenRetry(withNativeTimeout(baseFetch, native), sharedRefresh(refreshToken));
}

/** Makes the one shared client. Called once at boot, before anything reads the backend. */
export function initBackendClient(config: BackendSettings): SupabaseClient {
  if (client) return client;
  const refreshToken = async () => {
    const { data, error } = await getBackendClient().auth.refreshSession();
    if (error) return null;
    return data.session?.access_token ?? null;
  };
  settings = config;
  client = createClient(config.url, config.publishableKey, {
    auth: {
      storageKey: sessionStorageKey(config.url),
      persistSession: true,
      autoRefreshToken: true,
      detectSessionInUrl: true,
      flowType: "implicit",
    },
    global: {
      fetch: makeBackendFetch((input, init) => fetch(input, init), refreshToken),
    },
  });
  return client;
}

export function getBackendClient(): SupabaseClient {
  if (!client) throw new Error("The backend client is used before boot made it");
  return client;
}

/**
 * Lets the next session read make a real token refresh. After a refresh fails for want of a
 * network, the auth client hands that failure to every caller with the same refresh token for a
 * minute; when the author asks to try again, the network may well be back.
 */
export function forgetFailedRefresh(): void {
  if (!client) return;
  const auth = client.auth as unknown as { lastRefreshFailure?: unknown };
  if ("lastRefreshFailure" in auth) auth.lastRefreshFailure = null;
}

export function getBackendSettings(): BackendSettings {
  if (!settings) throw new Error("The backend settings are read before boot loaded them");
  return settings;
}

/** Address of a server function, for the calls that post to it directly. */
export function functionUrl(name: string): string {
  return `${getBackendSettings().url}/functions/v1/${encodeURIComponent(name)}`;
}
