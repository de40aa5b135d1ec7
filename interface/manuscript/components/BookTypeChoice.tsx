import type { BookType } from "../model/types";

const BOOK_TYPES = [
  ["fiction", "Fiction"],
  ["non-fiction", "Non-Fiction"],
] as const;

/** The fiction / non-fiction radio pair of the book forms. */
export function BookTypeChoice({
  legend,
  name,
  value,
  onChange,
}: {
  legend: string;
  name: string;
  value: BookType;
  onChange: (type: BookType) => void;
}) {
  return (
    <fieldset className="space-y-1.5 text-sm">
      <legend className="font-medium">{legend}</legend>
      <div className="flex gap-4">
        {BOOK_TYPES.map(([type, label]) => (
          <label key={type} className="flex items-center gap-2">
            <input
              type="radio"
              name={name}
              value={type}
              checked={value === type}
              onChange={() => onChange(type)}
            />
            {label}
          </label>
        ))}
      </div>
    </fieldset>
  );
}
