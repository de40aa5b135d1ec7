import { describe, expect, it } from "vitest";
import { loadSupportDialogWhenAsked, openSupportDialog, registerSupportDialog } from "./registry";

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

  it("loads the dialog on the first request, or at once when one already waits", () => {
    let loads = 0;
    const stop = loadSupportDialogWhenAsked(() => loads++);
    expect(loads).toBe(0);
    openSupportDialog("bug");
    openSupportDialog("question");
    expect(loads).toBe(1);
    stop();

    // The request still waits (no dialog registered yet): a later loader is called at once.
    loadSupportDialogWhenAsked(() => loads++);
    expect(loads).toBe(2);
    const opened: string[] = [];
    registerSupportDialog((category) => opened.push(category))();
    expect(opened).toEqual(["question"]);

    // A loader that was stopped is not called.
    loadSupportDialogWhenAsked(() => loads++)();
    openSupportDialog("bug");
    expect(loads).toBe(2);
    registerSupportDialog(() => {})();
  });
});
