// Builds the section editor's test page (editor-page/) with the interface's own Vite, React and
// Tailwind set-up, into build/editor-page/ (or the folder given). Used by the typing benchmark
// and by the browser test of the editor; `buildBenchPage` builds the other pages of bench/interface
// (structure-page/ for the structure benchmark) the same way.
// Usage: node bench/interface/editor-page.mjs [OUT_DIR]
import { createRequire } from "node:module";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const iface = join(root, "interface");
const fromInterface = createRequire(join(iface, "package.json"));
const load = async (name) => import(pathToFileURL(fromInterface.resolve(name)).href);

/** Builds the page in bench/interface/{name}/ into `outDir`. */
export async function buildBenchPage(name, outDir, { minify = true } = {}) {
  const { build } = await load("vite");
  const { default: react } = await load("@vitejs/plugin-react");
  const { default: tailwindcss } = await load("@tailwindcss/vite");
  await build({
    configFile: false,
    root: join(root, "bench/interface", name),
    base: "./",
    logLevel: "warn",
    plugins: [react(), tailwindcss()],
    resolve: { alias: [{ find: "@", replacement: iface }] },
    build: { outDir, emptyOutDir: true, target: "es2022", sourcemap: false, minify, chunkSizeWarningLimit: 5000 },
  });
  return outDir;
}

export function buildEditorPage(outDir = join(root, "build/editor-page")) {
  return buildBenchPage("editor-page", outDir);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  console.log(await buildEditorPage(process.argv[2] ? resolve(process.argv[2]) : undefined));
}
