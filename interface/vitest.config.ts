import { fileURLToPath, URL } from "node:url";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

const here = (path: string) => fileURLToPath(new URL(path, import.meta.url));

export default defineConfig({
  root: here("."),
  plugins: [react()],
  resolve: { alias: { "@": here(".") } },
  test: {
    environment: "jsdom",
    globals: false,
    setupFiles: [here("./vitest.setup.ts")],
    include: ["**/*.test.{ts,tsx}"],
    exclude: ["node_modules/**", "dist/**"],
    restoreMocks: true,
    // Dialog tests render whole screens in jsdom; on a busy two-core machine one can take
    // several seconds, which is not a fault of the code under test.
    testTimeout: 20_000,
  },
});
