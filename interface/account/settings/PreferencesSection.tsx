import { useTheme } from "next-themes";
import { useId, useState } from "react";
import { LANGUAGES, changeLanguage } from "@/core/i18n";
import type { Profile } from "@/core/session/data/profile";
import { Button } from "@/shared/ui/button";
import { Select, TextField } from "@/shared/ui/field";
import { SectionHeading, SettingsCard } from "./parts";
import {
  ENCOURAGEMENT_STYLES,
  GENRES,
  goalFrom,
  writingPreferencesFrom,
  type EncouragementStyle,
  type Theme,
  type WritingPreferences,
} from "./rules";
import { useSaveMetadata } from "./useSaveMetadata";

export function PreferencesSection({ profile }: { profile: Profile | null }) {
  const ids = { language: useId(), goal: useId(), theme: useId(), style: useId() };
  const { setTheme } = useTheme();
  const [prefs, setPrefs] = useState<WritingPreferences>(() =>
    writingPreferencesFrom(profile?.metadata.writing_preferences),
  );
  const [goal, setGoal] = useState(String(prefs.daily_word_count_goal));
  const save = useSaveMetadata("writing_preferences", {
    title: "Preferences saved",
    description: "Your writing preferences have been updated.",
    failure: "Failed to update writing preferences",
  });

  const handleLanguage = (code: string) => {
    setPrefs((p) => ({ ...p, language: code }));
    void changeLanguage(code);
  };
  const handleTheme = (theme: Theme) => {
    setPrefs((p) => ({ ...p, theme }));
    setTheme(theme);
  };
  const handleGenre = (genre: string, on: boolean) =>
    setPrefs((p) => ({
      ...p,
      preferred_genres: on
        ? [...p.preferred_genres.filter((g) => g !== genre), genre]
        : p.preferred_genres.filter((g) => g !== genre),
    }));

  const handleSave = () => {
    const value = { ...prefs, daily_word_count_goal: goalFrom(goal) };
    save.mutate(value, { onSuccess: () => void changeLanguage(value.language) });
  };

  return (
    <div className="space-y-6">
      <SectionHeading
        title="Writing Preferences"
        description="Customize your writing experience and preferences."
      />
      <SettingsCard
        title="Language & Locale"
        description="Set your default language for the interface and guidance."
      >
        <div className="space-y-1.5">
          <label htmlFor={ids.language} className="text-sm font-medium">
            Interface Language
          </label>
          <Select
            id={ids.language}
            value={prefs.language}
            onChange={(e) => handleLanguage(e.target.value)}
          >
            {LANGUAGES.map((language) => (
              <option key={language.code} value={language.code}>
                {language.name === language.englishName
                  ? language.name
                  : `${language.name} (${language.englishName})`}
              </option>
            ))}
          </Select>
        </div>
      </SettingsCard>
      <SettingsCard
        title="Preferred Genres"
        description="Select genres you're interested in writing or reading."
      >
        <div className="grid grid-cols-2 gap-2 sm:grid-cols-3">
          {GENRES.map((genre) => (
            <label key={genre} className="flex items-center gap-2 text-sm">
              <input
                type="checkbox"
                checked={prefs.preferred_genres.includes(genre)}
                onChange={(e) => handleGenre(genre, e.target.checked)}
              />
              {genre}
            </label>
          ))}
        </div>
      </SettingsCard>
      <SettingsCard title="Writing Goals" description="Set your daily writing targets and goals.">
        <div className="space-y-1.5">
          <label htmlFor={ids.goal} className="text-sm font-medium">
            Daily Word Count Goal
          </label>
          <TextField
            id={ids.goal}
            type="number"
            min={0}
            placeholder="1000"
            value={goal}
            onChange={(e) => setGoal(e.target.value)}
          />
          <p className="text-xs text-muted-foreground">
            Set a daily word count goal to track your writing progress.
          </p>
        </div>
      </SettingsCard>
      <SettingsCard title="Appearance" description="Choose your preferred theme and visual style.">
        <div className="space-y-1.5">
          <label htmlFor={ids.theme} className="text-sm font-medium">
            Theme
          </label>
          <Select
            id={ids.theme}
            value={prefs.theme}
            onChange={(e) => handleTheme(e.target.value as Theme)}
          >
            <option value="light">Light</option>
            <option value="dark">Dark</option>
            <option value="system">System</option>
          </Select>
        </div>
      </SettingsCard>
      <SettingsCard
        title="Encouragement Style"
        description="Choose how you prefer to receive feedback and motivation."
      >
        <div className="space-y-1.5">
          <label htmlFor={ids.style} className="text-sm font-medium">
            Style
          </label>
          <Select
            id={ids.style}
            value={prefs.encouragement_style}
            onChange={(e) =>
              setPrefs((p) => ({ ...p, encouragement_style: e.target.value as EncouragementStyle }))
            }
          >
            {ENCOURAGEMENT_STYLES.map(([value, label]) => (
              <option key={value} value={value}>
                {label}
              </option>
            ))}
          </Select>
        </div>
      </SettingsCard>
      <Button type="button" disabled={save.isPending} onClick={handleSave}>
        {save.isPending ? "Saving..." : "Save Preferences"}
      </Button>
    </div>
  );
}
