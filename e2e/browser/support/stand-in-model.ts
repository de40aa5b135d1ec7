// A stand-in for an OpenAI-compatible language model service, for tests only: it speaks
// POST /v1/chat/completions, records what each request carried and answers with the list the
// test gives for it. Also: a calamo-backend of the test's own, configured to use the stand-in.
import { spawn, type ChildProcess } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { createServer, type Server } from "node:http";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { backendBinary } from "./server";

export interface StandInRequest {
  model: string;
  authorization: string | null;
  prompt: string;
}

export interface StandInModel {
  url: string;
  requests: StandInRequest[];
  /** What the next reviews answer: a list of suggestions made from the request. */
  suggest: (request: StandInRequest) => unknown[];
  /** When set, the reply's text itself (field suggestions), in place of `suggest`'s list. */
  reply: ((request: StandInRequest) => string) | null;
  close(): Promise<void>;
}

export async function startStandInModel(): Promise<StandInModel> {
  const state: StandInModel = {
    url: "",
    requests: [],
    suggest: () => [],
    reply: null,
    close: async () => {},
  };
  const server: Server = createServer((req, res) => {
    let body = "";
    req.on("data", (chunk: Buffer) => (body += chunk.toString("utf8")));
    req.on("end", () => {
      if (req.method !== "POST" || req.url !== "/v1/chat/completions") {
        res.writeHead(404).end();
        return;
      }
      const parsed = JSON.parse(body) as {
        model: string;
        messages: { content: string }[];
      };
      const request: StandInRequest = {
        model: parsed.model,
        authorization: req.headers.authorization ?? null,
        prompt: parsed.messages.map((m) => m.content).join("\n"),
      };
      state.requests.push(request);
      res.writeHead(200, { "Content-Type": "application/json" });
      res.end(
        JSON.stringify({
          choices: [
            {
              index: 0,
              message: {
                role: "assistant",
                content: state.reply ? state.reply(request) : JSON.stringify(state.suggest(request)),
              },
            },
          ],
        }),
      );
    });
  });
  await new Promise<void>((r) => server.listen(0, "127.0.0.1", () => r()));
  const address = server.address();
  const port = typeof address === "object" && address ? address.port : 0;
  state.url = `http://127.0.0.1:${port}/v1`;
  state.close = () =>
    new Promise<void>((r) => {
      server.closeAllConnections();
      server.close(() => r());
    });
  return state;
}

export interface OwnBackend {
  base: string;
  stop(): Promise<void>;
}

/** A calamo-backend serving the built interface with extra environment (e.g. CALAMO_LLM_*). */
export async function startBackendWith(
  env: Record<string, string>,
): Promise<OwnBackend> {
  const root =
    process.env.CALAMO_ROOT ??
    resolve(dirname(fileURLToPath(import.meta.url)), "../../..");
  const dataDir = mkdtempSync(join(tmpdir(), "calamo-e2e-own-"));
  const child: ChildProcess = spawn(
    backendBinary,
    [
      "serve",
      "--data-dir",
      dataDir,
      "--listen",
      "127.0.0.1:0",
      "--interface-dir",
      join(root, "interface/dist"),
    ],
    {
      stdio: ["ignore", "pipe", "pipe"],
      env: { ...process.env, CALAMO_CAPTCHA_MAX_NUMBER: "5000", ...env },
    },
  );
  let output = "";
  child.stderr?.on("data", (chunk: Buffer) => (output += chunk.toString()));
  const base = await new Promise<string>((resolveBase, reject) => {
    const timer = setTimeout(
      () => reject(new Error(`backend did not start: ${output}`)),
      30_000,
    );
    child.stdout?.on("data", (chunk: Buffer) => {
      output += chunk.toString();
      const m = /listening on (http:\/\/\S+)/.exec(output);
      if (m) {
        clearTimeout(timer);
        resolveBase(m[1]!);
      }
    });
    child.once("exit", (code) =>
      reject(new Error(`backend exited with ${code}: ${output}`)),
    );
  });
  return {
    base,
    stop: async () => {
      child.kill("SIGTERM");
      await new Promise<void>((r) => {
        const timer = setTimeout(() => {
          child.kill("SIGKILL");
          r();
        }, 5_000);
        child.once("exit", () => {
          clearTimeout(timer);
          r();
        });
      });
      rmSync(dataDir, { recursive: true, force: true });
    },
  };
}
