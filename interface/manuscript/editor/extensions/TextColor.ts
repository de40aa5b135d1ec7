import { getStyleProperty, isValidCSSStyleValue } from "@tiptap/core";
import { Color, TextStyle } from "@tiptap/extension-text-style";
import type { TagParseRule } from "@tiptap/pm/model";

/** The colour a span's style gives: its last `color` declaration, quotes removed. */
export function colorOfSpan(element: HTMLElement): string | null {
  const value = getStyleProperty(element, "color")?.replace(/['"]+/g, "").trim();
  return value && isValidCSSStyleValue(value) ? value : null;
}

/**
 * Text colour kept from pasted text: `<span style="color: ...">`. Nested spans merge their
 * styles, the outer one first, so the innermost colour wins. A span whose style carries no
 * colour adds nothing, so no bare `<span>` ever reaches the stored HTML.
 */
const ColorSpan = TextStyle.extend({
  parseHTML() {
    const [rule] = (this.parent?.() ?? []) as TagParseRule[];
    return [
      {
        tag: "span",
        consuming: false,
        getAttrs: (element: HTMLElement) => {
          // The parent rule merges the span's style into its child spans before they are read.
          const parentAttrs = rule?.getAttrs?.(element);
          if (parentAttrs === false) return false;
          return colorOfSpan(element) === null ? false : null;
        },
      },
    ];
  },
});

/** TipTap's colour attribute reads the same last declaration, quotes removed. */
export const TextColor = [ColorSpan, Color.configure({ types: ["textStyle"] })];
