// The one look of a notice, shared by the dialog-style notice at the top and the stacked list in
// the corner: a card in the page's colours, or in the destructive colour for a failure.

export const noticeStyle = {
  card: "pointer-events-auto relative flex w-full items-start gap-3 rounded-md border p-4 pr-8 shadow-lg",
  plain: "border-border bg-background text-foreground",
  destructive: "border-destructive bg-destructive text-destructive-foreground",
  title: "text-sm font-semibold",
  description: "text-sm opacity-90",
  close: "absolute top-2 right-2 rounded-md p-1 opacity-70 hover:opacity-100",
} as const;
