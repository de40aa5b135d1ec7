import { render, screen } from "@testing-library/react";
import type { TooltipRenderProps } from "react-joyride";
import { describe, expect, it, vi } from "vitest";
import { TourPopover } from "./EditorTour";
import { stepsOnScreen, tourProgress } from "./tourSteps";

const WORKSPACE = [
  "tour-structure-panel",
  "tour-add-buttons",
  "tour-tree-items",
  "tour-editor-area",
];

function screenWith(ids: string[]): HTMLElement {
  const root = document.createElement("div");
  for (const id of ids) {
    const element = document.createElement("div");
    element.id = id;
    root.append(element);
  }
  return root;
}

describe("the tour's steps", () => {
  it.each([
    ["the workspace without the companion or the assistant", WORKSPACE, 4],
    ["with the Writing Companion", [...WORKSPACE, "tour-writing-companion"], 5],
    [
      "with the assistant's entry too",
      [...WORKSPACE, "tour-writing-companion", "tour-calamo-ai"],
      6,
    ],
  ])("%s: %i steps, in the table's order", (_name, ids, count) => {
    const steps = stepsOnScreen(screenWith(ids));
    expect(steps).toHaveLength(count);
    expect(steps.map((step) => step.target)).toEqual(ids.map((id) => `#${id}`));
  });

  it("reads its progress as '{current} of {total}'", () => {
    expect(tourProgress(0, 5)).toBe("1 of 5");
    expect(tourProgress(5, 6)).toBe("6 of 6");
  });
});

describe("the tour's popover", () => {
  const props = (index: number, size: number, isLastStep: boolean) =>
    ({
      index,
      size,
      isLastStep,
      continuous: true,
      step: { title: "Your Book Structure", content: "Your book is organized." },
      backProps: {
        "aria-label": "← Back",
        children: "← Back",
        onClick: vi.fn(),
        role: "button",
        title: "← Back",
        "data-action": "back",
      },
      closeProps: {
        "aria-label": "Close",
        children: "Close",
        onClick: vi.fn(),
        role: "button",
        title: "Close",
        "data-action": "close",
      },
      primaryProps: {
        "aria-label": isLastStep ? "Start Writing!" : "Next →",
        children: isLastStep ? "Start Writing!" : "Next →",
        onClick: vi.fn(),
        role: "button",
        title: "Next →",
        "data-action": "primary",
      },
      skipProps: {
        "aria-label": "Skip",
        onClick: vi.fn(),
        role: "button",
        title: "Skip",
        "data-action": "skip",
      },
      tooltipProps: { "aria-modal": true, role: "alertdialog" },
      controls: {},
    }) as unknown as TooltipRenderProps;

  it("carries the tour's class, its progress apart from the buttons, and no Back on the first step", () => {
    render(<TourPopover {...props(0, 5, false)} />);
    const popover = screen.getByRole("alertdialog", { name: "Your Book Structure" });
    expect(popover).toHaveClass("calamo-tour-popover");
    expect(screen.getByText("1 of 5")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Next →" })).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "← Back" })).toBeNull();
  });

  it("offers Back and 'Start Writing!' on the last step", () => {
    render(<TourPopover {...props(4, 5, true)} />);
    expect(screen.getByText("5 of 5")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "← Back" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Start Writing!" })).toBeInTheDocument();
  });
});
