import js from "@eslint/js";
import globals from "globals";
import reactHooks from "eslint-plugin-react-hooks";
import reactRefresh from "eslint-plugin-react-refresh";
import tseslint from "typescript-eslint";

export default tseslint.config(
  { ignores: ["dist", "node_modules"] },
  {
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    files: ["**/*.{ts,tsx}"],
    languageOptions: { ecmaVersion: 2022, globals: globals.browser },
    plugins: { "react-hooks": reactHooks, "react-refresh": reactRefresh },
    rules: {
      ...reactHooks.configs.recommended.rules,
      "react-refresh/only-export-components": ["warn", { allowConstantExport: true }],
      "@typescript-eslint/no-explicit-any": "error",
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_" }],
    },
  },
  {
    // Components never reach the backend themselves: each resource's data module (or a
    // feature's service) does, and components use its queries, mutations and functions.
    files: ["**/*.tsx"],
    ignores: ["**/*.test.tsx", "core/boot/**"],
    rules: {
      "@typescript-eslint/no-restricted-imports": [
        "error",
        {
          paths: [
            {
              name: "@/core/backend",
              message: "Components use a data module; only data modules use the backend client.",
            },
            {
              name: "@supabase/supabase-js",
              message: "Components use a data module; only data modules use the backend client.",
              allowTypeImports: true,
            },
          ],
          patterns: [
            {
              group: ["@/core/backend/*", "**/core/backend", "**/core/backend/*"],
              message: "Components use a data module; only data modules use the backend client.",
            },
          ],
        },
      ],
    },
  },
  {
    // shared/ is the ground floor: every feature and the core may use it, it uses none of them.
    files: ["shared/**/*.{ts,tsx}"],
    rules: {
      "no-restricted-imports": [
        "error",
        {
          patterns: [
            {
              group: [
                "@/core",
                "@/core/*",
                "@/account*",
                "@/assistant*",
                "@/community*",
                "@/goals*",
                "@/ideary*",
                "@/imprint*",
                "@/manuscript*",
                "@/planner*",
                "@/series*",
              ],
              message: "shared/ imports no feature and no core module.",
            },
          ],
        },
      ],
    },
  },
);
