import { Link } from "react-router";
import type { Profile } from "@/core/session/data/profile";
import { Badge } from "@/shared/ui/badge";
import { Button } from "@/shared/ui/button";
import { SectionHeading, SettingsCard } from "./parts";

/**
 * The author site as the settings show it, read-only. Until author sites are built no site is
 * enabled, so the status reads "Not Enabled" and there is no address to open.
 */
export function AuthorProfileSection({ profile }: { profile: Profile | null }) {
  return (
    <div className="space-y-6">
      <SectionHeading
        title="Author Profile"
        description="Manage your public author site with Imprint."
      />
      <SettingsCard title="Imprint" description="Create and manage your public author site">
        <dl className="space-y-2 text-sm">
          <div className="flex items-center gap-2">
            <dt className="font-medium">Status</dt>
            <dd>
              <Badge>Not Enabled</Badge>
            </dd>
          </div>
          {profile?.pen_name && (
            <div className="flex items-center gap-2">
              <dt className="font-medium">Pen Name</dt>
              <dd>{profile.pen_name}</dd>
            </div>
          )}
        </dl>
        <Button asChild variant="outline">
          <Link to="/app/imprint">Open Imprint</Link>
        </Button>
      </SettingsCard>
    </div>
  );
}
