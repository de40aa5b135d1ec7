import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { render, screen } from "@testing-library/react";
import { describe, expect, test, vi } from "vitest";
import { SuggestionButton } from "./SuggestionButton";

const status = vi.hoisted(() => ({ suggestions: false }));
vi.mock("../data/review", () => ({
  fetchAiStatus: async () => ({
    review: status.suggestions ? "model" : "rules",
    suggestions: status.suggestions,
    service: null,
    model: null,
  }),
}));

function renderButton(isLoading = false) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <QueryClientProvider client={client}>
      <SuggestionButton label="Suggest traits" onClick={() => {}} isLoading={isLoading} />
    </QueryClientProvider>,
  );
}

describe("SuggestionButton", () => {
  test.each([
    [false, false, "Suggest traits", true],
    [true, false, "Suggest traits", false],
    [true, true, "Generating...", true],
  ])("model %s, loading %s: %s, disabled %s", async (model, loading, label, disabled) => {
    status.suggestions = model;
    renderButton(loading);
    const button = await screen.findByRole("button", { name: label });
    await vi.waitFor(() => expect((button as HTMLButtonElement).disabled).toBe(disabled));
  });
});
