import { describe, expect, it } from "vitest";
import { withAuthHeaders } from "./client";

describe("the headers every backend request carries", () => {
  const KEY = "sb_publishable_k";
  const sent = async (
    token: string | null,
    keyAsBearer: boolean,
    headers: Record<string, string> = {},
    key = KEY,
  ) => {
    let seen = new Headers();
    const fetcher = withAuthHeaders(
      async (_input, init) => {
        seen = new Headers(init?.headers);
        return new Response("{}");
      },
      key,
      async () => token,
      { keyAsBearer },
    );
    await fetcher("http://127.0.0.1:5/rest/v1/books", { headers });
    return { apikey: seen.get("apikey"), authorization: seen.get("Authorization") };
  };

  it.each([
    ["signed in, REST", "t1", true, {}, { apikey: KEY, authorization: "Bearer t1" }],
    ["signed in, functions", "t1", false, {}, { apikey: KEY, authorization: "Bearer t1" }],
    [
      "nobody, REST: the key as bearer",
      null,
      true,
      {},
      { apikey: KEY, authorization: `Bearer ${KEY}` },
    ],
    ["nobody, functions: no bearer", null, false, {}, { apikey: KEY, authorization: null }],
    [
      "a request's own authorization wins",
      "t1",
      true,
      { Authorization: "Bearer other" },
      { apikey: KEY, authorization: "Bearer other" },
    ],
  ])("%s", async (_case, token, keyAsBearer, headers, expected) => {
    expect(await sent(token, keyAsBearer, headers)).toEqual(expected);
  });

  it("sends an older (JWT) key as the functions' bearer too", async () => {
    expect((await sent(null, false, {}, "a.b.c")).authorization).toBe("Bearer a.b.c");
  });
});
