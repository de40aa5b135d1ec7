import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { Tabs, TabsContent, TabsList, TabsTrigger } from "./tabs";
import { Toggle } from "./toggle";

describe("tabs and toggle", () => {
  it("tabs show one panel at a time and move with the arrow keys", async () => {
    const user = userEvent.setup();
    render(
      <Tabs defaultValue="blank">
        <TabsList>
          <TabsTrigger value="blank">Start Blank</TabsTrigger>
          <TabsTrigger value="import">Import</TabsTrigger>
        </TabsList>
        <TabsContent value="blank">blank form</TabsContent>
        <TabsContent value="import">import form</TabsContent>
      </Tabs>,
    );
    expect(screen.getByText("blank form")).toBeVisible();
    expect(screen.queryByText("import form")).toBeNull();
    await user.click(screen.getByRole("tab", { name: "Start Blank" }));
    await user.keyboard("{ArrowRight}");
    expect(screen.getByRole("tab", { name: "Import" })).toHaveAttribute("aria-selected", "true");
    expect(screen.getByText("import form")).toBeVisible();
  });

  it("a toggle is a labelled switch that Space flips", async () => {
    const user = userEvent.setup();
    render(
      <>
        <label htmlFor="focus">Focus mode</label>
        <Toggle id="focus" />
      </>,
    );
    const toggle = screen.getByRole("switch", { name: "Focus mode" });
    expect(toggle).toHaveAttribute("aria-checked", "false");
    toggle.focus();
    await user.keyboard(" ");
    expect(toggle).toHaveAttribute("aria-checked", "true");
  });
});
