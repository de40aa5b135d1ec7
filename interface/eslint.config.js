import js from "@eslint/js";
import globals from "globals";
import reactHooks from "eslint-plugin-react-hooks";
import reactRefresh from "eslint-plugin-react-refresh";
import tseslint from "typescript-eslint";
import { importX } from "eslint-plugin-import-x";
import { createTypeScriptImportResolver } from "eslint-import-resolver-typescript";

/** The feature folders: each is reached from outside through its index.ts or a screen. */
const FEATURES = [
  "account",
  "assistant",
  "community",
  "goals",
  "ideary",
  "imprint",
  "manuscript",
  "planner",
  "series",
];

export default tseslint.config(
  { ignores: ["dist", "node_modules"] },
  {
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    files: ["**/*.{ts,tsx}"],
    languageOptions: { ecmaVersion: 2022, globals: globals.browser },
    plugins: { "react-hooks": reactHooks, "react-refresh": reactRefresh, "import-x": importX },
    settings: {
      "import-x/resolver-next": [createTypeScriptImportResolver({ project: "./tsconfig.json" })],
    },
    rules: {
      // No two modules import each other, directly or around a ring (layers.test.ts holds the
      // folders to the same rule).
      "import-x/no-cycle": "error",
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
              name: "@supabase/auth-js",
              message: "Components use a data module; only data modules use the backend client.",
              allowTypeImports: true,
            },
            {
              name: "@supabase/functions-js",
              message: "Components use a data module; only data modules use the backend client.",
              allowTypeImports: true,
            },
            {
              name: "@supabase/postgrest-js",
              message: "Components use a data module; only data modules use the backend client.",
              allowTypeImports: true,
            },
            {
              name: "@supabase/storage-js",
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
  // Which imports each part of the interface may not make (one block per part: ESLint keeps only
  // the last options given for a rule, so each part gets its whole list at once).
  // - shared/ is the ground floor: every feature and the core may use it, it uses none of them.
  // - A feature's public surface is its index.ts, and its screens, which the route table loads
  //   lazily one by one: from outside the feature, nothing else of it is imported.
  {
    files: ["shared/**/*.{ts,tsx}"],
    rules: {
      "no-restricted-imports": [
        "error",
        {
          patterns: [
            {
              group: ["@/core", "@/core/*", ...FEATURES.map((feature) => `@/${feature}*`)],
              message: "shared/ imports no feature and no core module.",
            },
          ],
        },
      ],
    },
  },
  ...[null, ...FEATURES].map((inside) => ({
    files: inside ? [`${inside}/**/*.{ts,tsx}`] : ["**/*.{ts,tsx}"],
    ignores: inside ? [] : ["shared/**", ...FEATURES.map((feature) => `${feature}/**`)],
    rules: {
      "no-restricted-imports": [
        "error",
        {
          patterns: FEATURES.filter((feature) => feature !== inside).map((feature) => ({
            group: [`@/${feature}/*`, `!@/${feature}/screens`, `!@/${feature}/screens/*`],
            message: `Import ${feature}/ through "@/${feature}" (its index.ts) or one of its screens.`,
          })),
        },
      ],
    },
  })),
);
