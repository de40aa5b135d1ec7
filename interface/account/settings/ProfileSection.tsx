import { Camera } from "lucide-react";
import { useId, useRef, useState, type FormEvent } from "react";
import { useUpdateProfile, type Profile } from "@/core/session/data/profile";
import { checkImageFile } from "@/shared/image";
import { Button } from "@/shared/ui/button";
import { Field, Select, TextArea } from "@/shared/ui/field";
import { Avatar, SectionHeading, SettingsCard } from "./parts";
import { PROFILE_BIO_MAX, TIMEZONES, initialsOf, type SectionId } from "./rules";

function readAsDataUrl(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error("Failed to read image"));
    reader.readAsDataURL(file);
  });
}

export function ProfileSection({
  profile,
  email,
  onOpen,
}: {
  profile: Profile | null;
  email: string;
  onOpen: (section: SectionId) => void;
}) {
  const ids = { name: useId(), pen: useId(), email: useId(), zone: useId(), bio: useId() };
  const fileInput = useRef<HTMLInputElement>(null);
  const [fullName, setFullName] = useState(profile?.full_name ?? "");
  const [penName, setPenName] = useState(profile?.pen_name ?? "");
  const [timezone, setTimezone] = useState(profile?.timezone ?? "");
  const [bio, setBio] = useState(profile?.bio ?? "");
  const [picture, setPicture] = useState<string | null>(profile?.avatar_url ?? null);
  const [pictureProblem, setPictureProblem] = useState<string | null>(null);
  const { updateProfile, loading } = useUpdateProfile();

  const handlePicture = async (file: File | undefined) => {
    if (!file) return;
    const refused = checkImageFile(file);
    setPictureProblem(refused);
    if (!refused) setPicture(await readAsDataUrl(file));
  };

  const handleSubmit = async (event: FormEvent) => {
    event.preventDefault();
    try {
      await updateProfile({
        full_name: fullName.trim(),
        pen_name: penName.trim() || null,
        timezone: timezone || null,
        bio: bio.trim() || null,
        avatar_url: picture,
      });
    } catch {
      // the update's own notice told what failed; the typed values stay
    }
  };

  return (
    <form onSubmit={handleSubmit} className="space-y-6">
      <SectionHeading
        title="Profile"
        description="Manage your profile information and display preferences."
      />
      <SettingsCard
        title="Profile Picture"
        description="Upload a profile picture or use your initials."
      >
        <div className="flex items-center gap-4">
          <div className="relative">
            <Avatar url={picture} initials={initialsOf(fullName, email)} label="Profile picture" />
            <Button
              type="button"
              size="icon"
              variant="secondary"
              aria-label="Change profile picture"
              className="absolute -bottom-1 -right-1 size-8 rounded-full"
              onClick={() => fileInput.current?.click()}
            >
              <Camera aria-hidden="true" />
            </Button>
            <input
              ref={fileInput}
              type="file"
              accept="image/png,image/jpeg,image/gif,image/webp"
              className="sr-only"
              aria-label="Profile picture file"
              onChange={(event) => {
                void handlePicture(event.target.files?.[0]);
                event.target.value = "";
              }}
            />
          </div>
          <div>
            <p className="font-medium">Photo</p>
            <p className="text-sm text-muted-foreground">
              Recommended: Square image, at least 200x200px
            </p>
          </div>
        </div>
        {pictureProblem && (
          <p role="alert" className="text-sm text-destructive">
            {pictureProblem}
          </p>
        )}
      </SettingsCard>

      <SettingsCard title="Basic Information" description="Your name and contact information.">
        <Field
          id={ids.name}
          label="Display Name"
          required
          placeholder="Your full name"
          value={fullName}
          onChange={(event) => setFullName(event.target.value)}
        />
        <Field
          id={ids.pen}
          label="Pen Name"
          placeholder="Your pen name (optional)"
          hint="This name will be displayed on your published works and community profile."
          value={penName}
          onChange={(event) => setPenName(event.target.value)}
        />
        <div className="space-y-1.5">
          <label htmlFor={ids.email} className="text-sm font-medium">
            Email
          </label>
          <div className="flex gap-2">
            <input
              id={ids.email}
              readOnly
              value={email}
              className="h-10 w-full rounded-md border border-input bg-muted px-3 text-sm"
            />
            <Button type="button" variant="outline" onClick={() => onOpen("security")}>
              Change Email
            </Button>
          </div>
          <p className="text-xs text-muted-foreground">
            Email changes are managed in Security settings.
          </p>
        </div>
      </SettingsCard>

      <SettingsCard
        title="Preferences"
        description="Configure your display and localization preferences."
      >
        <div className="space-y-1.5">
          <label htmlFor={ids.zone} className="text-sm font-medium">
            Timezone
          </label>
          <Select id={ids.zone} value={timezone} onChange={(e) => setTimezone(e.target.value)}>
            <option value="">Select timezone</option>
            {TIMEZONES.map(([value, label]) => (
              <option key={value} value={value}>
                {label}
              </option>
            ))}
          </Select>
        </div>
        <div className="space-y-1.5">
          <label htmlFor={ids.bio} className="text-sm font-medium">
            Bio
          </label>
          <TextArea
            id={ids.bio}
            rows={4}
            maxLength={PROFILE_BIO_MAX}
            placeholder="Tell us about yourself (optional)"
            value={bio}
            onChange={(event) => setBio(event.target.value)}
          />
          <p className="text-xs text-muted-foreground">{`${bio.length}/${PROFILE_BIO_MAX} characters`}</p>
        </div>
      </SettingsCard>

      {profile?.pen_name && (
        <SettingsCard title="Author Profile" description="Manage your public author profile.">
          <div className="flex items-center justify-between gap-4">
            <div>
              <p className="font-medium">{profile.pen_name}</p>
              <p className="text-sm text-muted-foreground">Your author profile on the community</p>
            </div>
            <Button type="button" variant="outline" onClick={() => onOpen("author-profile")}>
              Edit Author Profile
            </Button>
          </div>
        </SettingsCard>
      )}

      <Button type="submit" disabled={loading}>
        {loading ? "Saving..." : "Save Changes"}
      </Button>
    </form>
  );
}
