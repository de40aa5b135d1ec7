// "Settings": the author's profile, community identity, sign-in, notifications, writing
// preferences, data and author site, one section at a time, the chosen one in the address's
// fragment (so "/app/settings#notifications" opens that section).
import { useLocation, useNavigate } from "react-router";
import { Header } from "@/core/layout/Header";
import { useProfile } from "@/core/session/data/profile";
import { useSignedInUser } from "@/core/session";
import { Select } from "@/shared/ui/field";
import { cn } from "@/shared/ui/cn";
import { FullScreenSpinner } from "@/shared/ui/spinner";
import { AuthorProfileSection } from "../settings/AuthorProfileSection";
import { CommunitySection } from "../settings/CommunitySection";
import { NotificationsSection } from "../settings/NotificationsSection";
import { PreferencesSection } from "../settings/PreferencesSection";
import { PrivacySection } from "../settings/PrivacySection";
import { ProfileSection } from "../settings/ProfileSection";
import { SecuritySection } from "../settings/SecuritySection";
import { SECTIONS, sectionFromHash, type SectionId } from "../settings/rules";

export default function SettingsScreen() {
  const location = useLocation();
  const navigate = useNavigate();
  const section = sectionFromHash(location.hash);
  const user = useSignedInUser();
  const { profile, loading } = useProfile();

  const handleChoose = (id: SectionId) => navigate({ hash: id }, { replace: true });

  const content = () => {
    if (!user || loading) return <FullScreenSpinner label="Loading..." />;
    const email = profile?.email || user.email || "";
    switch (section) {
      case "profile":
        return (
          <ProfileSection
            key={profile?.updated_at}
            profile={profile}
            email={email}
            onOpen={handleChoose}
          />
        );
      case "community":
        return <CommunitySection key={profile?.updated_at} profile={profile} />;
      case "security":
        return <SecuritySection email={user.email ?? ""} />;
      case "notifications":
        return <NotificationsSection key={profile?.updated_at} profile={profile} />;
      case "preferences":
        return <PreferencesSection key={profile?.updated_at} profile={profile} />;
      case "privacy":
        return <PrivacySection userId={user.id} email={user.email ?? ""} />;
      case "author-profile":
        return <AuthorProfileSection profile={profile} />;
    }
  };

  return (
    <>
      <Header title="Settings" showBackButton />
      <div className="mx-auto max-w-5xl space-y-6 px-4 py-8">
        <div className="space-y-1">
          <h1 className="text-2xl font-bold">Settings</h1>
          <p className="text-muted-foreground">Manage your account settings and preferences.</p>
        </div>
        <div className="md:hidden">
          <Select
            aria-label="Select section"
            value={section}
            onChange={(event) => handleChoose(sectionFromHash(event.target.value))}
          >
            {SECTIONS.map((s) => (
              <option key={s.id} value={s.id}>
                {s.short}
              </option>
            ))}
          </Select>
        </div>
        <div className="flex gap-8">
          <nav aria-label="Settings sections" className="hidden w-56 shrink-0 md:block">
            <ul className="space-y-1">
              {SECTIONS.map((s) => (
                <li key={s.id}>
                  <button
                    type="button"
                    aria-current={s.id === section ? "page" : undefined}
                    onClick={() => handleChoose(s.id)}
                    className={cn(
                      "w-full rounded-md px-3 py-2 text-left text-sm hover:bg-accent",
                      s.id === section && "bg-accent font-medium",
                    )}
                  >
                    {s.label}
                  </button>
                </li>
              ))}
            </ul>
          </nav>
          <div className="min-w-0 flex-1 space-y-6">{content()}</div>
        </div>
      </div>
    </>
  );
}
