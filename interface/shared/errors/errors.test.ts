import { describe, expect, it } from "vitest";
import { messageOf, raise, ServiceError } from "./index";

describe("messageOf", () => {
  it.each([
    ["an Error", new Error("disk full"), "disk full"],
    ["an Error without text", new Error(""), "fallback"],
    [
      "a backend error record",
      { message: "permission denied", code: "42501" },
      "permission denied",
    ],
    ["a record whose message is not text", { message: 42 }, "fallback"],
    ["a thrown string", "Network down", "Network down"],
    ["an empty string", "", "fallback"],
    ["nothing", undefined, "fallback"],
    ["null", null, "fallback"],
  ])("reads %s", (_name, error, expected) => {
    expect(messageOf(error, "fallback")).toBe(expected);
  });
});

describe("ServiceError", () => {
  it("keeps the backend's message and code, and the original as its cause", () => {
    const original = { message: "JWT expired", code: "PGRST303" };
    const error = ServiceError.from(original);
    expect(error).toBeInstanceOf(ServiceError);
    expect(error).toMatchObject({ message: "JWT expired", code: "PGRST303", cause: original });
    expect(ServiceError.from(error)).toBe(error);
    expect(ServiceError.from({}, "Failed to load").message).toBe("Failed to load");
  });

  it("raise throws only when there is an error", () => {
    expect(() => raise(null)).not.toThrow();
    expect(() => raise({ message: "no" })).toThrow(ServiceError);
  });
});
