// A small stand-in for `calamo-backend` when the backend is not built: it serves the built
// interface with the same path fallback and answers the backend address file. There is no
// backend behind it, so only screens that need no data work.
// Usage: node static-server.mjs DIST_DIR PORT
import { createReadStream, statSync } from "node:fs";
import { createServer } from "node:http";
import { extname, join, normalize, resolve, sep } from "node:path";

const [distArg, portArg] = process.argv.slice(2);
const dist = resolve(distArg ?? "");
const port = Number(portArg);
const types = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".json": "application/json",
  ".svg": "image/svg+xml",
  ".woff": "font/woff",
  ".woff2": "font/woff2",
};

function file(path) {
  const full = normalize(join(dist, path));
  if (full !== dist && !full.startsWith(dist + sep)) return null;
  try {
    return statSync(full).isFile() ? full : null;
  } catch {
    return null;
  }
}

const server = createServer((request, response) => {
  const url = new URL(request.url ?? "/", "http://localhost");
  const path = decodeURIComponent(url.pathname);
  if (path === "/calamo-config.json") {
    response.writeHead(200, {
      "Content-Type": "application/json",
      "Cache-Control": "no-store",
    });
    // Port 9 (discard) refuses connections: the interface sees a backend that is offline.
    response.end(
      JSON.stringify({
        url: "http://127.0.0.1:9",
        publishableKey: "e2e-static-key",
      }),
    );
    return;
  }
  const found =
    file(path) ??
    file(`${path}.html`) ??
    file(join(path, "index.html")) ??
    file("index.html");
  if (!found) {
    response.writeHead(404).end();
    return;
  }
  response.writeHead(200, {
    "Content-Type": types[extname(found)] ?? "application/octet-stream",
  });
  createReadStream(found).pipe(response);
});
server.listen(port, "127.0.0.1", () =>
  console.log(`listening on http://127.0.0.1:${port}`),
);
for (const signal of ["SIGTERM", "SIGINT"])
  process.on(signal, () => server.close(() => process.exit(0)));
