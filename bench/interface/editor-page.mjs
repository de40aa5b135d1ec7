// Builds the section editor's test page (editor-page/) with the interface's own Vite, React and
// Tailwind set-up, into build/editor-page/ (or the folder given). Used by the typing benchmark
// and by the browser test of the editor.
// Usage: node bench/interface/editor-page.mjs [OUT_DIR]
import { createRequire } from "node:module";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const iface = join(root, "interface");
const fromInterface = createRequire(join(iface, "package.json"));
const load = async (name) => import(pathToFileURL(fromInterface.resolve(name)).href);

export async function buildEditorPage(outDir = join(root, "build/editor-page")) {
  const { build } = await load("vite");
  const { default: react } = await load("@vitejs/plugin-react");
  const { default: tailwindcss } = await load("@tailwindcss/vite");
  await build({
    configFile: false,
    root: join(root, "bench/interface/editor-page"),
    base: "./",
    logLevel: "warn",
    plugins: [react(), tailwindcss()],
    resolve: { alias: [{ find: "@", replacement: iface }] },
    build: { outDir, emptyOutDir: true, target: "es2022", sourcemap: false, chunkSizeWarningLimit: 5000 },
  });
  return outDir;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  console.log(await buildEditorPage(process.argv[2] ? resolve(process.argv[2]) : undefined));
}
