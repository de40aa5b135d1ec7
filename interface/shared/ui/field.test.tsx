import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { Field } from "./field";

describe("field", () => {
  it("labels its input and ties its error to it", () => {
    render(<Field id="email" label="Email" error="Enter an address" defaultValue="x" />);
    const input = screen.getByLabelText("Email");
    expect(input).toHaveAttribute("aria-invalid", "true");
    expect(input).toHaveAccessibleDescription("Enter an address");
  });

  it("without an error is not marked invalid", () => {
    render(<Field id="name" label="Name" />);
    expect(screen.getByLabelText("Name")).not.toHaveAttribute("aria-invalid");
  });
});
