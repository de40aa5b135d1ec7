import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import * as telemetry from "@/core/telemetry";
import { FeatureErrorBoundary, RootErrorBoundary } from "./ErrorBoundaries";

let broken = true;
function Fragile() {
  if (broken) throw new Error("render failed");
  return <p>Chapter list</p>;
}

describe("error boundaries", () => {
  it("reports a feature's error with its name and renders it again on Try Again", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const report = vi.spyOn(telemetry, "reportError");
    broken = true;
    render(
      <FeatureErrorBoundary feature="BookEditor">
        <Fragile />
      </FeatureErrorBoundary>,
    );
    expect(screen.getByText("Something went wrong")).toBeInTheDocument();
    expect(
      screen.getByText(
        /There was an error loading this section\. The rest of the app should still work\./,
      ),
    ).toBeInTheDocument();
    expect(report).toHaveBeenCalledWith(
      expect.any(Error),
      expect.objectContaining({
        tags: { errorBoundary: "true", featureBoundary: "true", feature: "BookEditor" },
      }),
    );
    broken = false;
    await userEvent.click(screen.getByRole("button", { name: "Try Again" }));
    expect(screen.getByText("Chapter list")).toBeInTheDocument();
  });

  it("clears a shown error when the path changes", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    broken = true;
    const { rerender } = render(
      <FeatureErrorBoundary feature="Series" resetKey="/app/series/1">
        <Fragile />
      </FeatureErrorBoundary>,
    );
    expect(screen.getByText("Something went wrong")).toBeInTheDocument();
    broken = false;
    rerender(
      <FeatureErrorBoundary feature="Series" resetKey="/app/series/2">
        <Fragile />
      </FeatureErrorBoundary>,
    );
    expect(screen.getByText("Chapter list")).toBeInTheDocument();
  });

  it("shows the root error screen with its three ways out", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    broken = true;
    render(
      <RootErrorBoundary>
        <Fragile />
      </RootErrorBoundary>,
    );
    for (const name of ["Refresh Page", "Go Back", "Dashboard"]) {
      expect(screen.getByRole("button", { name })).toBeInTheDocument();
    }
  });
});
