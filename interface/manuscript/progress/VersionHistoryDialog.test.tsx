import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { fireEvent, render, screen, within } from "@testing-library/react";
import type { ComponentProps } from "react";
import { describe, expect, it, vi } from "vitest";
import { versionTime } from "./format";
import type { SectionVersion, VersionContent } from "./progressService";
import { VersionHistoryDialog } from "./VersionHistoryDialog";

const version = (over: Partial<SectionVersion>): SectionVersion => ({
  id: "v",
  section_id: "s1",
  word_count: 1200,
  snapshot_type: "auto",
  version_type: null,
  notes: null,
  created_at: "2025-03-05T20:07:00Z",
  ...over,
});

type OnRestore = ComponentProps<typeof VersionHistoryDialog>["onRestore"];

function renderDialog(
  listVersions: () => Promise<SectionVersion[]>,
  {
    versionContent = async () => ({ html: "<p>text</p>" }),
    onRestore = vi.fn<OnRestore>(async (_, load) => {
      await load();
      return "restored";
    }),
  }: {
    versionContent?: (id: string) => Promise<VersionContent>;
    onRestore?: ReturnType<typeof vi.fn<OnRestore>>;
  } = {},
) {
  const onOpenChange = vi.fn();
  const contents = vi.fn(versionContent);
  render(
    <QueryClientProvider
      client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}
    >
      <VersionHistoryDialog
        open
        onOpenChange={onOpenChange}
        sectionId="s1"
        onRestore={onRestore}
        service={{ listVersions, versionContent: contents }}
      />
    </QueryClientProvider>,
  );
  return { onRestore, onOpenChange, contents };
}

async function confirmRestore(row: HTMLElement) {
  fireEvent.click(within(row).getByRole("button", { name: "Restore" }));
  const confirm = await screen.findByRole("dialog", { name: "Restore this version?" });
  fireEvent.click(within(confirm).getByRole("button", { name: "Restore" }));
  return confirm;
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
    const confirm = await confirmRestore(rows[0]!);
    expect(confirm).toHaveTextContent(
      "Your current content will be saved as a new version before restoring.",
    );
    await vi.waitFor(() => expect(onOpenChange).toHaveBeenCalledWith(false));
    expect(onRestore).toHaveBeenCalledWith(
      expect.objectContaining({ id: "m" }),
      expect.any(Function),
    );
  });

  it("reads a version's text only when it is restored, once", async () => {
    const { contents, onRestore } = renderDialog(async () => [
      version({ id: "a" }),
      version({ id: "b" }),
    ]);
    const rows = await screen.findAllByTestId("version-row");
    expect(contents).not.toHaveBeenCalled();
    await confirmRestore(rows[1]!);
    await vi.waitFor(() => expect(onRestore).toHaveBeenCalled());
    // Read while the author confirmed; the restore takes that answer.
    expect(contents.mock.calls).toEqual([["b", expect.any(AbortSignal)]]);
  });

  it.each([
    ["damaged", true],
    ["empty", false],
  ] as const)(
    "a version found %s loses its Restore; the others keep theirs",
    async (outcome, marked) => {
      const onRestore = vi.fn<OnRestore>(async () => outcome);
      const { onOpenChange } = renderDialog(
        async () => [version({ id: "a" }), version({ id: "bad", snapshot_type: "manual" })],
        { onRestore },
      );
      const rows = await screen.findAllByTestId("version-row");
      await confirmRestore(rows[1]!);
      await vi.waitFor(() =>
        expect(screen.queryByRole("dialog", { name: "Restore this version?" })).toBeNull(),
      );
      expect(within(rows[1]!).queryByRole("button", { name: "Restore" })).toBeNull();
      expect(rows[1]).toHaveTextContent("Manual");
      expect(within(rows[1]!).queryByText("Damaged") !== null).toBe(marked);
      expect(within(rows[0]!).getByRole("button", { name: "Restore" })).toBeEnabled();
      expect(onOpenChange).not.toHaveBeenCalled();
    },
  );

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
