import { Camera } from "lucide-react";
import { Suspense, useId, useRef, useState, type FormEvent } from "react";
import { toast } from "@/core/notices";
import { useUpdateProfile, type Profile } from "@/core/session/data/profile";
import { LazyCropDialog, checkImageFile, useImageUpload, type CropArea } from "@/shared/image";
import { messageOf } from "@/shared/errors";
import { Button } from "@/shared/ui/button";
import { TextArea, TextField } from "@/shared/ui/field";
import { cn } from "@/shared/ui/cn";
import { Avatar, SectionHeading, SettingsCard } from "./parts";
import {
  COMMUNITY_BIO_MAX,
  HANDLE_MAX,
  WRITER_TAGS,
  communityInitialsOf,
  handleProblem,
  normaliseHandle,
  toggleTag,
} from "./rules";

const COMMUNITY = "Did Azozude";

export function CommunitySection({ profile }: { profile: Profile | null }) {
  const ids = { handle: useId(), bio: useId() };
  const fileInput = useRef<HTMLInputElement>(null);
  const [avatar, setAvatar] = useState<string | null>(
    profile?.community_avatar_url ?? profile?.avatar_url ?? null,
  );
  const [handle, setHandle] = useState(profile?.handle ?? "");
  const [bio, setBio] = useState(profile?.bio ?? "");
  const [tags, setTags] = useState<string[]>(profile?.community_tags ?? []);
  const [picked, setPicked] = useState<File | null>(null);
  const { uploadImageWithCrop, isUploading } = useImageUpload();
  const { updateProfile, loading } = useUpdateProfile();

  const problem = handleProblem(handle) ?? (bio.length > COMMUNITY_BIO_MAX ? "bio" : null);

  const handlePick = (file: File | undefined) => {
    if (!file) return;
    const refused = checkImageFile(file);
    if (refused) {
      toast({ title: "Upload failed", description: refused, variant: "destructive" });
      return;
    }
    setPicked(file);
  };

  const handleUpload = async (area: CropArea) => {
    if (!picked) return;
    try {
      const uploaded = await uploadImageWithCrop(picked, area, {
        entityType: "character",
        entityId: "community-avatar",
        maxSizeMB: 0.5,
      });
      setAvatar(uploaded.url);
      toast({ title: "Avatar uploaded", description: "Don't forget to save your changes." });
    } catch (error) {
      toast({
        title: "Upload failed",
        description: messageOf(error, "Failed to upload image"),
        variant: "destructive",
      });
    } finally {
      setPicked(null);
    }
  };

  const handleSubmit = async (event: FormEvent) => {
    event.preventDefault();
    if (problem) return;
    try {
      await updateProfile({
        handle: normaliseHandle(handle) || null,
        bio: bio.trim() || null,
        community_tags: tags,
        community_avatar_url: avatar || null,
      });
    } catch {
      // the update's own notice told what failed; the typed values stay
    }
  };

  return (
    <form onSubmit={handleSubmit} className="space-y-6">
      <SectionHeading
        title="Community Settings"
        description={`Manage your identity and preferences in ${COMMUNITY}.`}
      />
      <SettingsCard
        title="Community Avatar"
        description={`This avatar will be shown next to your posts in ${COMMUNITY}.`}
      >
        <div className="flex items-center gap-4">
          <div className="relative">
            <Avatar
              url={avatar}
              initials={communityInitialsOf(profile?.pen_name ?? null, profile?.full_name ?? null)}
              label="Community avatar"
            />
            <Button
              type="button"
              size="icon"
              variant="secondary"
              aria-label="Change community avatar"
              disabled={isUploading}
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
              aria-label="Community avatar file"
              onChange={(event) => {
                handlePick(event.target.files?.[0]);
                event.target.value = "";
              }}
            />
          </div>
          <div>
            <p className="font-medium">Community Photo</p>
            <p className="text-sm text-muted-foreground">
              Overrides your account profile picture in the community.
            </p>
          </div>
        </div>
      </SettingsCard>

      <SettingsCard
        title="Community Handle"
        description="Your unique handle for the community. Use lowercase, numbers, and underscores."
      >
        <div className="space-y-1.5">
          <label htmlFor={ids.handle} className="text-sm font-medium">
            Handle
          </label>
          <div className="flex items-center gap-1">
            <span className="text-muted-foreground">@</span>
            <TextField
              id={ids.handle}
              placeholder="your_handle"
              maxLength={HANDLE_MAX}
              value={handle}
              aria-invalid={handleProblem(handle) ? true : undefined}
              onChange={(event) => setHandle(event.target.value)}
            />
          </div>
          {handleProblem(handle) ? (
            <p role="alert" className="text-sm text-destructive">
              {handleProblem(handle)}
            </p>
          ) : (
            <p className="text-xs text-muted-foreground">
              This handle is public and helps people find your posts.
            </p>
          )}
        </div>
      </SettingsCard>

      <SettingsCard
        title="Community Bio"
        description="A short bio that appears on your community mini-profile."
      >
        <div className="space-y-1.5">
          <label htmlFor={ids.bio} className="text-sm font-medium">
            Bio
          </label>
          {/* No maxLength: a longer bio stored from the profile shows whole, never cut. */}
          <TextArea
            id={ids.bio}
            rows={3}
            placeholder="Tell the community about your writing journey..."
            value={bio}
            aria-invalid={bio.length > COMMUNITY_BIO_MAX ? true : undefined}
            onChange={(event) => setBio(event.target.value)}
          />
          <p
            className={cn(
              "text-xs",
              bio.length > COMMUNITY_BIO_MAX ? "text-destructive" : "text-muted-foreground",
            )}
          >{`${bio.length}/${COMMUNITY_BIO_MAX}`}</p>
        </div>
      </SettingsCard>

      <SettingsCard
        title="Writer Tags"
        description="Select up to 5 tags that describe you or your writing style."
      >
        <div className="flex flex-wrap gap-2">
          {WRITER_TAGS.map((tag) => (
            <button
              key={tag}
              type="button"
              aria-pressed={tags.includes(tag)}
              onClick={() => setTags((current) => toggleTag(current, tag))}
              className={cn(
                "rounded-full border px-3 py-1 text-sm",
                tags.includes(tag)
                  ? "border-primary bg-primary text-primary-foreground"
                  : "border-input hover:bg-accent",
              )}
            >
              {tag}
            </button>
          ))}
        </div>
      </SettingsCard>

      <Button type="submit" disabled={loading || problem !== null}>
        {loading ? "Saving..." : "Save Community Settings"}
      </Button>
      {picked && (
        <Suspense fallback={null}>
          <LazyCropDialog
            file={picked}
            busy={isUploading}
            onCancel={() => setPicked(null)}
            onSave={handleUpload}
          />
        </Suspense>
      )}
    </form>
  );
}
