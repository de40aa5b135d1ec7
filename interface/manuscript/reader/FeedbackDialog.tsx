// "Leave Feedback": a viewer's note on the section shown, sent privately to the author.
import { useState } from "react";
import { logger } from "@/core/logging";
import { notify } from "@/core/notices";
import { Button } from "@/shared/ui/button";
import { Dialog, DialogFooter } from "@/shared/ui/dialog";
import { TextAreaField } from "@/shared/ui/field";
import { useSendFeedback } from "./readerData";

export function FeedbackDialog({
  open,
  onOpenChange,
  bookId,
  userId,
  section,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  bookId: string;
  userId: string;
  section: { id: string; title: string } | undefined;
}) {
  const [text, setText] = useState("");
  const send = useSendFeedback(bookId, userId);
  const handleSend = async () => {
    if (text.trim() === "") {
      notify.error("Feedback required", {
        description: "Please enter your feedback before submitting.",
      });
      return;
    }
    if (!section) return;
    try {
      await send.mutateAsync({ sectionId: section.id, content: text });
      notify.success("Feedback sent!", {
        description: "Thank you for your feedback. The author will be notified.",
      });
      setText("");
      onOpenChange(false);
    } catch (error) {
      logger.error("Error submitting feedback:", error);
      notify.error("Error", { description: "Failed to submit feedback. Please try again." });
    }
  };
  return (
    <Dialog
      open={open}
      onOpenChange={onOpenChange}
      busy={send.isPending}
      title="Leave Feedback"
      description={`Share your thoughts on "${section?.title ?? ""}" with the author.`}
    >
      <TextAreaField
        id="reader-feedback"
        label="Your Feedback"
        rows={6}
        maxLength={20000}
        placeholder="What did you think of this section? Any suggestions, questions, or reactions?"
        value={text}
        onChange={(e) => setText(e.target.value)}
      />
      <p className="text-sm text-muted-foreground">
        Your feedback will be sent privately to the author.
      </p>
      <DialogFooter>
        <Button variant="outline" disabled={send.isPending} onClick={() => onOpenChange(false)}>
          Cancel
        </Button>
        <Button disabled={send.isPending} onClick={() => void handleSend()}>
          {send.isPending ? "Sending..." : "Send Feedback"}
        </Button>
      </DialogFooter>
    </Dialog>
  );
}
