import { Languages } from "lucide-react";
import { useTranslation } from "react-i18next";
import { changeLanguage, LANGUAGES, matchLanguage } from "@/core/i18n";
import { Select } from "@/shared/ui/field";

/** A small interface-language choice for screens outside the settings. */
export function LanguagePicker() {
  const { i18n } = useTranslation();
  const current = matchLanguage(i18n.resolvedLanguage ?? i18n.language)?.code ?? "en";
  return (
    <label className="inline-flex items-center gap-1 text-sm text-muted-foreground">
      <Languages className="size-4" aria-hidden="true" />
      <span className="sr-only">Language</span>
      <Select
        aria-label="Language"
        className="w-auto px-2 py-1"
        value={current}
        onChange={(event) => void changeLanguage(event.target.value)}
      >
        {LANGUAGES.map((language) => (
          <option key={language.code} value={language.code}>
            {language.name}
          </option>
        ))}
      </Select>
    </label>
  );
}
