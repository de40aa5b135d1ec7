import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { Field, SelectField, TextAreaField } from "./field";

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

  it.each([
    ["a text input", Field],
    ["a text area", TextAreaField],
    ["a select", SelectField],
  ] as const)("ties %s to its label, its hint and its error", (_kind, Control) => {
    render(
      <Control id="c" label="Message" hint="At most 300 characters" error="Write something" />,
    );
    const control = screen.getByLabelText("Message");
    expect(control).toHaveAttribute("aria-invalid", "true");
    expect(control).toHaveAccessibleDescription("At most 300 characters Write something");
  });
});
