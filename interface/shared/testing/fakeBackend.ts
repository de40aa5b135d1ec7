// The one fake backend client of the interface's tests. Each table (and each stored procedure,
// under "rpc:NAME") answers its requests from a queue of replies, in order; every request records
// its table and its steps ("eq(["id","b1"])", "insert([{...}])"…), so a test can check what was
// asked. Any chain of query-builder steps works, because the builder is a Proxy that records the
// step and returns itself until the request is awaited. The auth, storage and function parts are
// plain objects a test may replace or extend.

import type { BackendClient } from "@/shared/data/backendClient";

export interface Reply {
  data: unknown;
  error: { message: string; code?: string } | null;
  count?: number | null;
}

export interface RecordedRequest {
  table: string;
  steps: string[];
  /** The same steps with their arguments as given, for matchers such as `objectContaining`. */
  calls: { step: string; args: unknown[] }[];
}

/** A successful reply. */
export const ok = (data: unknown): Reply => ({ data, error: null });
/** A refused reply with the backend's message. */
export const failed = (message: string, code?: string): Reply => ({
  data: null,
  error: code ? { message, code } : { message },
});

export interface FakeBackendOptions {
  /** The user of the stored session, or null for nobody. */
  sessionUser?: string | null;
  /** The access token of the stored session (default "token"). */
  accessToken?: string;
  /** Parts of the client to add or replace (`auth`, `storage`, `functions`…). */
  extra?: Record<string, unknown>;
  /** The reply of a request whose table has no queued reply left (default: no rows, no error). */
  answer?: (table: string, steps: readonly string[]) => Reply;
}

export function fakeBackend(
  replies: Record<string, Reply[]> = {},
  {
    sessionUser = null,
    accessToken = "token",
    extra = {},
    answer = () => ok(null),
  }: FakeBackendOptions = {},
) {
  const requests: RecordedRequest[] = [];

  const builderFor = (table: string, rpcArgs?: { args: unknown }) => {
    const request: RecordedRequest = {
      table,
      steps: rpcArgs ? [`rpc(${JSON.stringify(rpcArgs.args)})`] : [],
      calls: rpcArgs ? [{ step: "rpc", args: [rpcArgs.args] }] : [],
    };
    requests.push(request);
    const builder: object = new Proxy(
      {},
      {
        get(_target, step) {
          if (step === "then") {
            const reply = replies[table]?.shift() ?? answer(table, request.steps);
            return (resolve: (r: Reply) => unknown) => resolve(reply);
          }
          return (...args: unknown[]) => {
            request.steps.push(`${String(step)}(${JSON.stringify(args)})`);
            request.calls.push({ step: String(step), args });
            return builder;
          };
        },
      },
    );
    return builder;
  };

  const session = sessionUser ? { user: { id: sessionUser }, access_token: accessToken } : null;
  const client = {
    auth: {
      getSession: async () => ({ data: { session }, error: null }),
      getUser: async () => ({ data: { user: session?.user ?? null }, error: null }),
      onAuthStateChange: () => ({ data: { subscription: { unsubscribe: () => {} } } }),
      signOut: async () => ({ error: null }),
      setSession: async () => ({ data: { session, user: session?.user ?? null }, error: null }),
    },
    from: (table: string) => builderFor(table),
    rpc: (name: string, args?: unknown) => builderFor(`rpc:${name}`, { args }),
    ...extra,
  };

  /** The recorded requests of one table, each as its steps. */
  const stepsOf = (table: string) => requests.filter((r) => r.table === table).map((r) => r.steps);

  /** The arguments of every `step` call on one table's requests, in order. */
  const argsOf = (table: string, step: string) =>
    requests
      .filter((r) => r.table === table)
      .flatMap((r) => r.calls.filter((c) => c.step === step).map((c) => c.args));

  return { client: client as unknown as BackendClient, requests, stepsOf, argsOf };
}
