import { useId, useState } from "react";
import type { Profile } from "@/core/session/data/profile";
import { Button } from "@/shared/ui/button";
import { Toggle } from "@/shared/ui/toggle";
import { SectionHeading, SettingsCard } from "./parts";
import { notificationSettingsFrom, type NotificationSettings } from "./rules";
import { useSaveMetadata } from "./useSaveMetadata";

function Switch({
  label,
  description,
  checked,
  disabled,
  onChange,
}: {
  label: string;
  description: string;
  checked: boolean;
  disabled?: boolean;
  onChange?: (checked: boolean) => void;
}) {
  const id = useId();
  return (
    <div className="flex items-center justify-between gap-4">
      <div>
        <label htmlFor={id} className="font-medium">
          {label}
        </label>
        <p className="text-sm text-muted-foreground">{description}</p>
      </div>
      <Toggle id={id} checked={checked} disabled={disabled} onCheckedChange={onChange} />
    </div>
  );
}

export function NotificationsSection({ profile }: { profile: Profile | null }) {
  const [settings, setSettings] = useState<NotificationSettings>(() =>
    notificationSettingsFrom(profile?.metadata.notification_settings),
  );
  const save = useSaveMetadata("notification_settings", {
    title: "Settings saved",
    description: "Your notification preferences have been updated.",
    failure: "Failed to update notification settings",
  });
  const setEmail = (key: keyof NotificationSettings["email"]) => (on: boolean) =>
    setSettings((s) => ({ ...s, email: { ...s.email, [key]: on } }));
  const setInApp = (key: keyof NotificationSettings["in_app"]) => (on: boolean) =>
    setSettings((s) => ({ ...s, in_app: { ...s.in_app, [key]: on } }));

  return (
    <div className="space-y-6">
      <SectionHeading
        title="Notifications"
        description="Manage how and when you receive notifications."
      />
      <SettingsCard
        title="Email Notifications"
        description="Choose which email notifications you'd like to receive."
      >
        <Switch
          label="Writing Tips"
          description="Receive helpful tips and advice to improve your writing."
          checked={settings.email.writing_tips}
          onChange={setEmail("writing_tips")}
        />
        <Switch
          label="Did Azozude Updates"
          description="Get notified about community activities, discussions, and events."
          checked={settings.email.community_updates}
          onChange={setEmail("community_updates")}
        />
        <Switch
          label="Feature Announcements"
          description="Stay informed about new features and updates to the platform."
          checked={settings.email.feature_announcements}
          onChange={setEmail("feature_announcements")}
        />
        <Switch
          label="Account & Billing"
          description="Important notices about your account. These cannot be turned off."
          checked
          disabled
        />
      </SettingsCard>
      <SettingsCard
        title="In-App Notifications"
        description="Control notifications that appear within the application."
      >
        <Switch
          label="Writing Streaks"
          description="Get notified about your daily writing streak milestones and achievements."
          checked={settings.in_app.writing_streaks}
          onChange={setInApp("writing_streaks")}
        />
        <Switch
          label="Project Reminders"
          description="Receive reminders about your writing projects and deadlines."
          checked={settings.in_app.project_reminders}
          onChange={setInApp("project_reminders")}
        />
      </SettingsCard>
      <Button type="button" disabled={save.isPending} onClick={() => save.mutate(settings)}>
        {save.isPending ? "Saving..." : "Save Preferences"}
      </Button>
    </div>
  );
}
