import { describe, expect, it } from "vitest";
import { HOSTED_KIND, parseServiceKind } from "./serviceKind";

describe("the service kind answer", () => {
  it.each([
    [
      "the desktop's own",
      { calamo: { desktop: true, mail: "outbox", human_check: false, support_email: "a@b.org" } },
      { desktop: true, mail: "outbox", humanCheck: false, supportEmail: "a@b.org" },
    ],
    // An older or foreign backend: the hosted rules, which promise nothing new.
    ["no answer", null, HOSTED_KIND],
    ["no calamo block", { disable_signup: false }, HOSTED_KIND],
    [
      "a support address that would add mail headers",
      { calamo: { mail: "smtp", support_email: "a@b.org?bcc=c@d.org" } },
      { ...HOSTED_KIND, supportEmail: null },
    ],
  ])("%s", (_name, raw, want) => {
    expect(parseServiceKind(raw)).toEqual(want);
  });
});
