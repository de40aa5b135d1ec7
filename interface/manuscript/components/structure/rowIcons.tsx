// The icons every row of the structure panel repeats, drawn once: a row refers to them (`<use>`),
// so a tree of hundreds of rows does not build hundreds of copies of each icon's shapes.
import { ChevronDown, ChevronRight, GripVertical, Settings } from "lucide-react";

const ROW_ICONS = { grip: GripVertical, gear: Settings, open: ChevronDown, closed: ChevronRight };
type RowIcon = keyof typeof ROW_ICONS;
const iconId = (name: RowIcon) => `structure-icon-${name}`;

export function RowIconSprite() {
  return (
    <svg aria-hidden="true" className="absolute size-0 overflow-hidden">
      {(Object.keys(ROW_ICONS) as RowIcon[]).map((name) => {
        const Shape = ROW_ICONS[name];
        return (
          <symbol key={name} id={iconId(name)} viewBox="0 0 24 24">
            <Shape />
          </symbol>
        );
      })}
    </svg>
  );
}

export function Icon({ name, className }: { name: RowIcon; className: string }) {
  return (
    <svg aria-hidden="true" className={className} viewBox="0 0 24 24">
      <use href={`#${iconId(name)}`} />
    </svg>
  );
}
