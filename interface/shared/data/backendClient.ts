// The shape of the interface's one backend client (core/backend/client.ts makes it). It lives
// here so that shared/ code handed the client (the image facility, the fake backend of tests)
// can name it without reaching the core.

import type { GoTrueClient } from "@supabase/auth-js";
import type { FunctionsClient } from "@supabase/functions-js";
import type { PostgrestClient } from "@supabase/postgrest-js";
import type { StorageClient } from "@supabase/storage-js";

export interface BackendClient {
  /** Sign-in, the stored session and its refresh. */
  readonly auth: GoTrueClient;
  /** The server functions. */
  readonly functions: FunctionsClient;
  /** A table or view of the REST API. */
  from: PostgrestClient["from"];
  /** A stored procedure of the REST API. */
  rpc: PostgrestClient["rpc"];
  /**
   * The file storage client. Its code is fetched the first time a screen stores or removes a
   * file, so the first screen does not carry it.
   */
  storage(): Promise<StorageClient>;
}
