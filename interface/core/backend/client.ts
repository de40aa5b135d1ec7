import { AuthClient } from "@supabase/auth-js";
import { FunctionsClient } from "@supabase/functions-js";
import { PostgrestClient } from "@supabase/postgrest-js";
import type { StorageClient } from "@supabase/storage-js";
import { isNative } from "@/core/platform/platform";
import type { BackendClient } from "@/shared/data/backendClient";
import type { BackendSettings } from "./config";
import {
  sharedRefresh,
  withExpiredTokenRetry,
  withNativeTimeout,
  type FetchFn,
} from "./fetchWrappers";

export type { BackendClient } from "@/shared/data/backendClient";

let client: BackendClient | null = null;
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

/**
 * Sends the publishable key with every request, and the signed-in author's access token unless
 * the request names its own authorization. With nobody signed in, the REST API takes the key as
 * the bearer; the server functions take a publishable key ("sb_publishable_…") only as `apikey`.
 */
export function withAuthHeaders(
  baseFetch: FetchFn,
  key: string,
  accessToken: () => Promise<string | null>,
  { keyAsBearer }: { keyAsBearer: boolean },
): FetchFn {
  const fallback = keyAsBearer || !key.startsWith("sb_publishable_") ? key : null;
  return async (input, init) => {
    const headers = new Headers(init?.headers);
    if (!headers.has("apikey")) headers.set("apikey", key);
    if (!headers.has("Authorization")) {
      const bearer = (await accessToken()) ?? fallback;
      if (bearer) headers.set("Authorization", `Bearer ${bearer}`);
    }
    return baseFetch(input, { ...init, headers });
  };
}

/**
 * The interface's backend client, made of the service's own client libraries: auth, REST and
 * functions at once; storage the first time it is used (realtime is not used by any screen).
 */
function makeClient(config: BackendSettings, backendFetch: FetchFn): BackendClient {
  const base = config.url.replace(/\/+$/, "");
  const key = config.publishableKey;
  const headers = { "X-Client-Info": "calamo-interface" };
  const auth = new AuthClient({
    url: `${base}/auth/v1`,
    headers: { ...headers, Authorization: `Bearer ${key}`, apikey: key },
    storageKey: sessionStorageKey(config.url),
    persistSession: true,
    autoRefreshToken: true,
    detectSessionInUrl: true,
    flowType: "implicit",
    fetch: backendFetch,
  });
  const accessToken = async () => (await auth.getSession()).data.session?.access_token ?? null;
  const authorized = withAuthHeaders(backendFetch, key, accessToken, { keyAsBearer: true });
  const rest = new PostgrestClient(`${base}/rest/v1`, { headers, fetch: authorized });
  const functions = new FunctionsClient(`${base}/functions/v1`, {
    headers,
    customFetch: withAuthHeaders(backendFetch, key, accessToken, { keyAsBearer: false }),
  });
  let storage: Promise<StorageClient> | null = null;
  return {
    auth,
    functions,
    from: rest.from.bind(rest),
    rpc: rest.rpc.bind(rest),
    storage() {
      storage ??= import("@supabase/storage-js").then(
        ({ StorageClient }) => new StorageClient(`${base}/storage/v1`, headers, authorized),
      );
      // A failed load (a lost network) is tried again on the next use.
      storage.catch(() => (storage = null));
      return storage;
    },
  };
}

/** Makes the one shared client. Called once at boot, before anything reads the backend. */
export function initBackendClient(config: BackendSettings): BackendClient {
  if (client) return client;
  const refreshToken = async () => {
    const { data, error } = await getBackendClient().auth.refreshSession();
    if (error) return null;
    return data.session?.access_token ?? null;
  };
  settings = config;
  client = makeClient(
    config,
    makeBackendFetch((input, init) => fetch(input, init), refreshToken),
  );
  return client;
}

export function getBackendClient(): BackendClient {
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
