import { fileURLToPath, URL } from "node:url";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { defineConfig } from "vite";

const here = (path: string) => fileURLToPath(new URL(path, import.meta.url));

// The entry page lives in public/ beside the files that are copied unchanged (public/static),
// and the build lands in dist/ with index.html at its root and the hashed files under /assets/.
export default defineConfig({
  root: here("./public"),
  publicDir: here("./public/static"),
  envDir: here("."),
  plugins: [react(), tailwindcss()],
  resolve: {
    // "/core/" lets the entry page in public/ name its script the same way in development and
    // in the build, although the script lives beside public/ rather than under it.
    alias: [
      { find: "@", replacement: here(".") },
      { find: /^\/core\//, replacement: `${here("./core")}/` },
    ],
  },
  server: {
    port: 8080,
    strictPort: true,
    fs: { allow: [here(".")] },
  },
  preview: { port: 8080 },
  build: {
    outDir: here("./dist"),
    emptyOutDir: true,
    assetsDir: "assets",
    sourcemap: false,
    target: "es2022",
    chunkSizeWarningLimit: 600,
  },
});
