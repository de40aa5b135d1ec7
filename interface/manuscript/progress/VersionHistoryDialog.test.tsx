import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { versionTime } from "./format";
import type { SectionVersion } from "./progressService";
import { VersionHistoryDialog } from "./VersionHistoryDialog";

const version = (over: Partial<SectionVersion>): SectionVersion => ({
  id: "v",
  section_id: "s1",
  content: { html: "<p>text</p>" },
  word_count: 1200,
  snapshot_type: "auto",
  version_type: null,
  notes: null,
  created_at: "2025-03-05T20:07:00Z",
  ...over,
});

function renderDialog(listVersions: () => Promise<SectionVersion[]>) {
  const onRestore = vi.fn().mockResolvedValue(true);
  const onOpenChange = vi.fn();
  render(
    <QueryClientProvider
      client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}
    >
      <VersionHistoryDialog
        open
        onOpenChange={onOpenChange}
        sectionId="s1"
        onRestore={onRestore}
        service={{ listVersions }}
      />
    </QueryClientProvider>,
  );
  return { onRestore, onOpenChange };
}

describe("the version history", () => {
  it("writes times as 'Mar 5, 2025 at 3:07 PM' in the viewer's time zone", () => {
    expect(versionTime("2025-03-05T20:07:00Z", "America/New_York")).toBe("Mar 5, 2025 at 3:07 PM");
    expect(versionTime("2025-03-05T00:30:00Z", "UTC")).toBe("Mar 5, 2025 at 12:30 AM");
  });

  it("lists versions with their kind and words; sync notes have no Restore; restore asks first", async () => {
    const { onRestore, onOpenChange } = renderDialog(async () => [
      version({ id: "m", snapshot_type: "manual", word_count: 1500 }),
      version({ id: "a" }),
      version({
        id: "y",
        snapshot_type: null,
        version_type: "sync",
        content: null,
        word_count: null,
        notes: "Moved to Chapter 2",
      }),
    ]);
    const rows = await screen.findAllByTestId("version-row");
    expect(rows.map((r) => within(r).queryByRole("button", { name: "Restore" }) !== null)).toEqual([
      true,
      true,
      false,
    ]);
    expect(rows[0]).toHaveTextContent("Manual");
    expect(rows[0]).toHaveTextContent("1,500 words");
    expect(rows[1]).toHaveTextContent("Auto");
    expect(rows[2]).toHaveTextContent("Moved to Chapter 2");
    fireEvent.click(within(rows[0]!).getByRole("button", { name: "Restore" }));
    const confirm = await screen.findByRole("dialog", { name: "Restore this version?" });
    expect(confirm).toHaveTextContent(
      "Your current content will be saved as a new version before restoring.",
    );
    fireEvent.click(within(confirm).getByRole("button", { name: "Restore" }));
    await vi.waitFor(() =>
      expect(onRestore).toHaveBeenCalledWith(expect.objectContaining({ id: "m" })),
    );
    await vi.waitFor(() => expect(onOpenChange).toHaveBeenCalledWith(false));
  });

  it.each([
    ["no versions", async () => [], "No versions saved yet"],
    [
      "a failed read",
      async () => Promise.reject(new Error("permission denied")),
      "Error loading versions",
    ],
  ])("%s", async (_, listVersions, text) => {
    renderDialog(listVersions);
    expect(await screen.findByText(text)).toBeVisible();
  });
});
