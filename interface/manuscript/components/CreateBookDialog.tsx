import { useQuery } from "@tanstack/react-query";
import { useState, type FormEvent } from "react";
import { displayName, profileQuery } from "@/core/session/data/profile";
import { Button } from "@/shared/ui/button";
import { seriesOptionsQuery } from "../data/queries";
import type { BookType, CreateBookRequest } from "../model/types";
import { Dialog, DialogFooter } from "@/shared/ui/dialog";
import { TextField } from "@/shared/ui/field";
import { Tabs, TabsContent, TabsList, TabsTrigger } from "@/shared/ui/tabs";
import { ImportManuscriptDialog } from "../import/ImportManuscriptDialog";
import { ImportTab } from "../import/ImportTab";
import type { ParsedManuscript } from "../import/types";
import { templateSummary, type GenreTemplate } from "../model/genreTemplates";
import { BookTypeChoice } from "./BookTypeChoice";
import { GenreTemplateDialog } from "./GenreTemplateDialog";

/**
 * The create-book dialog: "Start Blank" hands a creation request to its opener, which creates the
 * book and moves on; "Import Manuscript" reads a file and opens the import's review in its place.
 */
export function CreateBookDialog({
  open,
  onOpenChange,
  userId,
  creating,
  onCreate,
  title = "Create New Book",
  description = "Create a new book to start planning. You can begin planning immediately.",
  initialSeriesId,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  userId: string;
  creating: boolean;
  onCreate: (request: CreateBookRequest) => void;
  title?: string;
  description?: string;
  /** A series the new book belongs to unless the author changes it (read when mounted). */
  initialSeriesId?: string;
}) {
  const [bookTitle, setBookTitle] = useState("");
  const [author, setAuthor] = useState<string | null>(null);
  const [bookType, setBookType] = useState<BookType>("fiction");
  const [inSeries, setInSeries] = useState(Boolean(initialSeriesId));
  const [seriesId, setSeriesId] = useState(initialSeriesId ?? "");
  const [newSeries, setNewSeries] = useState<string | null>(null);
  const [useTemplate, setUseTemplate] = useState(false);
  const [template, setTemplate] = useState<GenreTemplate | null>(null);
  const [choosingTemplate, setChoosingTemplate] = useState(false);
  const [tab, setTab] = useState("blank");
  const [importError, setImportError] = useState<string | null>(null);
  const [imported, setImported] = useState<{ file: File; manuscript: ParsedManuscript } | null>(
    null,
  );

  const series = useQuery({ ...seriesOptionsQuery(userId), enabled: open && userId !== "" });
  const profileName = useQuery({
    ...profileQuery(userId || null),
    enabled: open && userId !== "",
    select: (profile) => displayName(profile),
  });
  // The author field shows the profile's name until the user types something of their own.
  const authorValue = author ?? profileName.data ?? "";

  const reset = () => {
    setBookTitle("");
    setAuthor(null);
    setBookType("fiction");
    setInSeries(false);
    setSeriesId("");
    setNewSeries(null);
    setUseTemplate(false);
    setTemplate(null);
    setTab("blank");
    setImportError(null);
  };

  const handleOpenChange = (next: boolean) => {
    if (!next) reset();
    onOpenChange(next);
  };

  const handleSubmit = (event: FormEvent) => {
    event.preventDefault();
    const trimmed = bookTitle.trim();
    if (!trimmed || creating) return;
    if (useTemplate && bookType === "fiction" && !template) {
      setChoosingTemplate(true);
      return;
    }
    const request: CreateBookRequest = {
      title: trimmed,
      author: authorValue.trim() || profileName.data || "Anonymous",
      bookType,
    };
    if (useTemplate && bookType === "fiction" && template) request.applyTemplate = template;
    if (inSeries) {
      if (newSeries !== null) {
        if (!newSeries.trim()) return;
        request.createNewSeries = { name: newSeries.trim() };
      } else {
        if (!seriesId) return;
        request.seriesId = seriesId;
      }
    }
    onCreate(request);
    reset();
  };

  const seriesList = series.data ?? [];
  return (
    <>
      <Dialog open={open} onOpenChange={handleOpenChange} title={title} description={description}>
        <Tabs
          value={tab}
          onValueChange={(next) => {
            setTab(next);
            setImportError(null);
          }}
        >
          <TabsList className="grid w-full grid-cols-2">
            <TabsTrigger value="blank">Start Blank</TabsTrigger>
            <TabsTrigger value="import" className="gap-2">
              Import Manuscript
              <span className="rounded-full bg-primary px-2 text-xs text-primary-foreground">
                Beta
              </span>
            </TabsTrigger>
          </TabsList>
          <TabsContent value="import">
            <ImportTab
              error={importError}
              onError={setImportError}
              onRead={(file, manuscript) => {
                setImported({ file, manuscript });
                handleOpenChange(false);
              }}
            />
          </TabsContent>
          <TabsContent value="blank">
            <form className="space-y-4" onSubmit={handleSubmit}>
              <label className="block space-y-1.5 text-sm font-medium">
                <span>Title *</span>
                <TextField
                  value={bookTitle}
                  placeholder="Enter book title"
                  onChange={(e) => setBookTitle(e.target.value)}
                  autoFocus
                />
              </label>
              <BookTypeChoice
                legend="Book Type *"
                name="book-type"
                value={bookType}
                onChange={setBookType}
              />
              <label className="block space-y-1.5 text-sm font-medium">
                <span>Author</span>
                <TextField
                  value={authorValue}
                  placeholder="Enter author name (optional)"
                  onChange={(e) => setAuthor(e.target.value)}
                />
              </label>
              <label className="flex items-center gap-2 text-sm">
                <input
                  type="checkbox"
                  checked={inSeries}
                  onChange={(e) => {
                    setInSeries(e.target.checked);
                    setSeriesId("");
                    setNewSeries(null);
                  }}
                />
                Does this belong to a series?
              </label>
              {inSeries &&
                (newSeries === null ? (
                  <div className="flex gap-2">
                    {seriesList.length > 0 && (
                      <select
                        aria-label="Select existing series"
                        className="h-10 flex-1 rounded-md border border-input bg-background px-3 text-sm"
                        value={seriesId}
                        onChange={(e) => setSeriesId(e.target.value)}
                      >
                        <option value="">Select existing series</option>
                        {seriesList.map((s) => (
                          <option key={s.id} value={s.id}>
                            {s.name}
                          </option>
                        ))}
                      </select>
                    )}
                    <Button type="button" variant="outline" onClick={() => setNewSeries("")}>
                      Create New Series
                    </Button>
                  </div>
                ) : (
                  <div className="flex gap-2">
                    <TextField
                      value={newSeries}
                      placeholder="Enter series name"
                      aria-label="Enter series name"
                      onChange={(e) => setNewSeries(e.target.value)}
                    />
                    <Button type="button" variant="outline" onClick={() => setNewSeries(null)}>
                      Cancel
                    </Button>
                  </div>
                ))}
              {bookType === "fiction" && (
                <div className="space-y-1.5">
                  <label className="flex items-center gap-2 text-sm">
                    <input
                      type="checkbox"
                      checked={useTemplate}
                      onChange={(e) => {
                        setUseTemplate(e.target.checked);
                        if (e.target.checked && !template) setChoosingTemplate(true);
                      }}
                    />
                    Apply genre template (optional)
                  </label>
                  {useTemplate && template && (
                    <button
                      type="button"
                      className="text-start text-sm text-muted-foreground hover:underline"
                      onClick={() => setChoosingTemplate(true)}
                    >
                      {templateSummary(template)}
                    </button>
                  )}
                </div>
              )}
              <DialogFooter>
                <Button type="button" variant="outline" onClick={() => handleOpenChange(false)}>
                  Cancel
                </Button>
                <Button type="submit" disabled={!bookTitle.trim() || creating}>
                  {creating ? "Creating..." : "Create Book"}
                </Button>
              </DialogFooter>
            </form>
          </TabsContent>
        </Tabs>
      </Dialog>
      <GenreTemplateDialog
        open={choosingTemplate}
        onOpenChange={setChoosingTemplate}
        onApply={setTemplate}
      />
      {imported && (
        <ImportManuscriptDialog
          file={imported.file}
          manuscript={imported.manuscript}
          userId={userId}
          onClose={() => setImported(null)}
        />
      )}
    </>
  );
}
