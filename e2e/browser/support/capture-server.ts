// A local stand-in for the error-monitoring and product-analytics services: it accepts whatever
// their clients post, decodes it and keeps it for the test to read.
import { createServer, type IncomingMessage, type Server } from "node:http";
import { gunzipSync } from "node:zlib";

export interface Received {
  path: string;
  body: string;
}

export interface CaptureServer {
  origin: string;
  received: Received[];
  /** Product-analytics events posted so far. */
  analyticsEvents(): Array<{
    event: string;
    properties: Record<string, unknown>;
  }>;
  /** Error-report envelopes posted so far, as text. */
  errorEnvelopes(): string[];
  close(): Promise<void>;
}

function decode(raw: Buffer): string {
  let bytes = raw;
  if (bytes[0] === 0x1f && bytes[1] === 0x8b) bytes = gunzipSync(bytes);
  const text = bytes.toString("utf8");
  if (text.startsWith("data=")) {
    const value = new URLSearchParams(text).get("data") ?? "";
    return Buffer.from(value, "base64").toString("utf8");
  }
  return text;
}

function read(request: IncomingMessage): Promise<Buffer> {
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    request.on("data", (chunk: Buffer) => chunks.push(chunk));
    request.on("end", () => resolve(Buffer.concat(chunks)));
    request.on("error", reject);
  });
}

export async function startCaptureServer(): Promise<CaptureServer> {
  const received: Received[] = [];
  const server: Server = createServer(async (request, response) => {
    response.setHeader(
      "Access-Control-Allow-Origin",
      request.headers.origin ?? "*",
    );
    response.setHeader("Access-Control-Allow-Credentials", "true");
    response.setHeader("Access-Control-Allow-Headers", "*");
    response.setHeader("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
    if (request.method === "OPTIONS") {
      response.writeHead(204).end();
      return;
    }
    const body = await read(request);
    const path = new URL(request.url ?? "/", "http://localhost").pathname;
    let text = "";
    try {
      text = body.length ? decode(body) : "";
    } catch {
      text = body.toString("utf8");
    }
    received.push({ path, body: text });
    response.writeHead(200, { "Content-Type": "application/json" });
    response.end("{}");
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const address = server.address();
  const port = typeof address === "object" && address ? address.port : 0;
  return {
    origin: `http://127.0.0.1:${port}`,
    received,
    analyticsEvents() {
      const events: Array<{
        event: string;
        properties: Record<string, unknown>;
      }> = [];
      for (const { path, body } of received) {
        if (
          path.includes("envelope") ||
          (!body.trim().startsWith("[") && !body.trim().startsWith("{"))
        )
          continue;
        try {
          const parsed = JSON.parse(body) as unknown;
          const list = Array.isArray(parsed)
            ? parsed
            : ((parsed as { batch?: unknown[] }).batch ?? [parsed]);
          for (const item of list) {
            const event = item as {
              event?: unknown;
              properties?: Record<string, unknown>;
            };
            if (typeof event.event === "string")
              events.push({
                event: event.event,
                properties: event.properties ?? {},
              });
          }
        } catch {
          // not an event batch
        }
      }
      return events;
    },
    errorEnvelopes() {
      return received
        .filter((item) => item.path.includes("envelope"))
        .map((item) => item.body);
    },
    close: () => new Promise<void>((resolve) => server.close(() => resolve())),
  };
}
