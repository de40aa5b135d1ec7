import { BookX } from "lucide-react";
import { useNavigate } from "react-router";
import { useSignedInUser } from "@/core/session";
import { Button } from "@/shared/ui/button";

export default function NotFoundScreen() {
  const user = useSignedInUser();
  const navigate = useNavigate();
  return (
    <div className="flex min-h-screen items-center justify-center p-6">
      <div className="max-w-md text-center">
        <BookX className="mx-auto mb-4 size-12 text-primary" aria-hidden="true" />
        <h1 className="mb-3 font-serif text-3xl font-bold">The Lost Chapter</h1>
        <p className="mb-6 text-muted-foreground">
          It seems you&apos;ve wandered off the plot. This page hasn&apos;t been written yet (or it
          was edited out).
        </p>
        <div className="flex flex-wrap justify-center gap-2">
          {user && <Button onClick={() => navigate("/app")}>Return to Dashboard</Button>}
          <Button
            variant={user ? "outline" : "default"}
            onClick={() => window.location.assign("/")}
          >
            Return Home
          </Button>
        </div>
      </div>
    </div>
  );
}
