// The folders of the interface import one another in one direction only: a cycle between two
// folders (core/session -> core/desktop -> core/session, say) means neither can be understood,
// tested or split off without the other. ESLint's import-x/no-cycle catches cycles between
// files; this test catches them between folders, which is where they creep in.
import { dirname, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import ts from "typescript";
import { describe, expect, it } from "vitest";

const root = dirname(fileURLToPath(import.meta.url));

/** The folder a file belongs to: `core/<name>` and `shared/<name>`, else the feature folder. */
function folderOf(file: string): string | null {
  const parts = relative(root, file).split("/");
  if (parts.length < 2 || parts[0] === "..") return null;
  if (parts[0] === "core" || parts[0] === "shared")
    return parts.length > 2 ? parts.slice(0, 2).join("/") : null;
  return parts[0] ?? null;
}

/** Folder -> folders it imports (statically or dynamically), from every non-test source file. */
function folderGraph(): Map<string, Map<string, string>> {
  const config = ts.readConfigFile(resolve(root, "tsconfig.json"), ts.sys.readFile);
  const parsed = ts.parseJsonConfigFileContent(config.config, ts.sys, root);
  const graph = new Map<string, Map<string, string>>();
  for (const file of parsed.fileNames) {
    if (/\.test\.tsx?$/.test(file) || file.includes("/shared/testing/")) continue;
    const from = folderOf(file);
    if (!from) continue;
    const imports = ts.preProcessFile(ts.sys.readFile(file) ?? "", true, true).importedFiles;
    for (const { fileName } of imports) {
      const resolved = ts.resolveModuleName(fileName, file, parsed.options, ts.sys).resolvedModule;
      if (!resolved || resolved.isExternalLibraryImport) continue;
      const to = folderOf(resolved.resolvedFileName);
      if (!to || to === from) continue;
      const edges = graph.get(from) ?? new Map<string, string>();
      if (!edges.has(to)) edges.set(to, relative(root, file));
      graph.set(from, edges);
    }
  }
  return graph;
}

/** The first cycle found, as "a -> b (file) -> ... -> a", or null. */
function findCycle(graph: Map<string, Map<string, string>>): string | null {
  const state = new Map<string, "open" | "done">();
  const path: string[] = [];
  const visit = (node: string): string | null => {
    state.set(node, "open");
    path.push(node);
    for (const [next, via] of graph.get(node) ?? []) {
      if (state.get(next) === "open") {
        const cycle = [...path.slice(path.indexOf(next)), next];
        return `${cycle.join(" -> ")} (the edge ${node} -> ${next} comes from ${via})`;
      }
      if (!state.has(next)) {
        const found = visit(next);
        if (found) return found;
      }
    }
    path.pop();
    state.set(node, "done");
    return null;
  };
  for (const node of graph.keys()) {
    if (state.has(node)) continue;
    const found = visit(node);
    if (found) return found;
  }
  return null;
}

describe("folder layering", () => {
  it("finds a cycle through several folders and names the edge that closes it", () => {
    const graph = new Map([
      ["core/a", new Map([["core/b", "core/a/x.ts"]])],
      ["core/b", new Map([["core/c", "core/b/y.ts"]])],
      ["core/c", new Map([["core/a", "core/c/z.ts"]])],
      ["core/d", new Map([["core/a", "core/d/w.ts"]])],
    ]);
    expect(findCycle(graph)).toBe(
      "core/a -> core/b -> core/c -> core/a (the edge core/c -> core/a comes from core/c/z.ts)",
    );
    graph.get("core/c")?.delete("core/a");
    expect(findCycle(graph)).toBeNull();
  });

  it("has no import cycle between folders of the interface", () => {
    const graph = folderGraph();
    // The graph is real: the session reads through the backend client.
    expect(graph.get("core/session")?.has("core/backend")).toBe(true);
    expect(findCycle(graph)).toBeNull();
  });

  it("keeps the host contract on the ground floor: it imports no other folder", () => {
    expect([...(folderGraph().get("core/host")?.keys() ?? [])]).toEqual([]);
  });
});
