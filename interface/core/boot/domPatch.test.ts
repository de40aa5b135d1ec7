import { beforeAll, describe, expect, it } from "vitest";
import { installDomPatch } from "./domPatch";

beforeAll(() => installDomPatch());

function tree() {
  const a = document.createElement("div");
  const b = document.createElement("div");
  const child = document.createElement("span");
  a.appendChild(child);
  return { a, b, child };
}

describe("DOM patch", () => {
  it("removes a moved child from its real parent instead of throwing", () => {
    const { a, b, child } = tree();
    b.appendChild(child); // a translator moved it
    expect(() => a.removeChild(child)).not.toThrow();
    expect(b.contains(child)).toBe(false);
  });

  it("does nothing when removing a child that has no parent", () => {
    const { a } = tree();
    const loose = document.createElement("em");
    expect(a.removeChild(loose)).toBe(loose);
  });

  it("inserts before a moved reference inside the reference's real parent", () => {
    const { a, b, child } = tree();
    b.appendChild(child);
    const node = document.createElement("b");
    a.insertBefore(node, child);
    expect(node.parentNode).toBe(b);
    expect(node.nextSibling).toBe(child);
  });

  it("appends when the reference has no parent", () => {
    const { a } = tree();
    const node = document.createElement("i");
    a.insertBefore(node, document.createElement("u"));
    expect(a.lastChild).toBe(node);
  });

  it("keeps the normal behaviour for children in place", () => {
    const { a, child } = tree();
    const node = document.createElement("b");
    a.insertBefore(node, child);
    expect(a.firstChild).toBe(node);
    a.removeChild(child);
    expect(a.contains(child)).toBe(false);
  });
});
