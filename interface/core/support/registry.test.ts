import { describe, expect, it } from "vitest";
import { openSupportDialog, registerSupportDialog } from "./registry";

describe("support dialog opener", () => {
  it("keeps a request made before the dialog is ready and delivers it once", () => {
    openSupportDialog("bug");
    const opened: string[] = [];
    const unregister = registerSupportDialog((category) => opened.push(category));
    openSupportDialog("general");
    expect(opened).toEqual(["bug", "general"]);
    unregister();
    const later: string[] = [];
    registerSupportDialog((category) => later.push(category))();
    expect(later).toEqual([]);
  });
});
