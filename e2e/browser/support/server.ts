// Starts the program's server for the browser tests and stops it afterwards: `calamo-backend`
// on a fresh data folder when it is built, else the small static stand-in. CALAMO_E2E_SERVER
// ("backend" or "static") chooses explicitly.
import { spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const root = process.env.CALAMO_ROOT ?? resolve(here, "../../..");
const dist = join(root, "interface/dist");
export const backendBinary = join(
  process.env.CALAMO_BIN ?? join(root, "build/release/bin"),
  "calamo-backend",
);

export type ServerKind = "backend" | "static";

export function serverKind(): ServerKind {
  const chosen = process.env.CALAMO_E2E_SERVER;
  if (chosen === "backend" || chosen === "static") return chosen;
  return existsSync(backendBinary) ? "backend" : "static";
}

function freePort(): Promise<number> {
  return new Promise((resolvePort, reject) => {
    const probe = createServer();
    probe.once("error", reject);
    probe.listen(0, "127.0.0.1", () => {
      const address = probe.address();
      const port = typeof address === "object" && address ? address.port : 0;
      probe.close(() => resolvePort(port));
    });
  });
}

async function waitUntilServing(
  base: string,
  child: ChildProcess,
  log: () => string,
) {
  const deadline = Date.now() + 30_000;
  while (Date.now() < deadline) {
    if (child.exitCode !== null)
      throw new Error(`The server exited early:\n${log()}`);
    try {
      const answer = await fetch(`${base}/calamo-config.json`);
      if (answer.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 200));
  }
  throw new Error(`The server did not answer within 30 s:\n${log()}`);
}

export default async function globalSetup() {
  if (!existsSync(join(dist, "index.html"))) {
    throw new Error(
      `No built interface in ${dist}; run "npm run build" in interface/ first`,
    );
  }
  const kind = serverKind();
  const port = await freePort();
  const base = `http://127.0.0.1:${port}`;
  let dataDir: string | null = null;
  let child: ChildProcess;
  if (kind === "backend") {
    dataDir = mkdtempSync(join(tmpdir(), "calamo-e2e-"));
    child = spawn(
      backendBinary,
      [
        "serve",
        "--data-dir",
        dataDir,
        "--listen",
        `127.0.0.1:${port}`,
        "--interface-dir",
        dist,
      ],
      {
        stdio: ["ignore", "pipe", "pipe"],
        // Sign-ups solve the real proof-of-work challenge, made cheap by its setting.
        env: { ...process.env, CALAMO_CAPTCHA_MAX_NUMBER: "5000" },
      },
    );
  } else {
    child = spawn(
      process.execPath,
      [join(here, "static-server.mjs"), dist, String(port)],
      {
        stdio: ["ignore", "pipe", "pipe"],
      },
    );
  }
  let output = "";
  child.stdout?.on("data", (chunk) => (output += chunk));
  child.stderr?.on("data", (chunk) => (output += chunk));
  try {
    await waitUntilServing(base, child, () => output);
  } catch (error) {
    child.kill("SIGTERM");
    if (dataDir) rmSync(dataDir, { recursive: true, force: true });
    throw error;
  }
  process.env.CALAMO_E2E_BASE_URL = base;
  process.env.CALAMO_E2E_SERVER_KIND = kind;
  // Tests read the e-mails the backend writes into its outbox folder.
  process.env.CALAMO_E2E_DATA_DIR = dataDir ?? "";
  console.log(`e2e: ${kind} server at ${base}`);

  return async () => {
    child.kill("SIGTERM");
    await new Promise<void>((done) => {
      const timer = setTimeout(() => {
        child.kill("SIGKILL");
        done();
      }, 5_000);
      child.once("exit", () => {
        clearTimeout(timer);
        done();
      });
    });
    if (dataDir) rmSync(dataDir, { recursive: true, force: true });
  };
}
