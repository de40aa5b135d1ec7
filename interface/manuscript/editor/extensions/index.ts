import type { Extensions } from "@tiptap/core";
import { Subscript } from "@tiptap/extension-subscript";
import { Superscript } from "@tiptap/extension-superscript";
import { TextAlign } from "@tiptap/extension-text-align";
import { Placeholder } from "@tiptap/extensions";
import { StarterKit } from "@tiptap/starter-kit";
import { isAllowedLinkHref } from "../links";
import { CommentAnchor } from "./CommentAnchor";
import { TextColor } from "./TextColor";

/**
 * Everything a section's text may hold, and nothing more: paragraphs, headings 1-3, block
 * quotes, lists, code blocks, scene breaks, hard breaks, the inline marks, links to http, https
 * and mailto addresses, sub- and superscript, colour kept from pasted text, alignment of
 * paragraphs and headings, and comment anchors. HTML outside this set is dropped on parse
 * (its text kept), so what the editor hands back is always this set.
 */
export function sectionExtensions({ placeholder }: { placeholder: string }): Extensions {
  return [
    StarterKit.configure({
      heading: { levels: [1, 2, 3] },
      // A section that ends in a heading or a scene break is stored as it is, not with an
      // empty paragraph added after it on every load.
      trailingNode: false,
      link: {
        openOnClick: false,
        autolink: true,
        defaultProtocol: "https",
        protocols: [],
        isAllowedUri: (url) => isAllowedLinkHref(url),
      },
    }),
    Subscript,
    Superscript,
    TextAlign.configure({
      types: ["heading", "paragraph"],
      alignments: ["left", "center", "right", "justify"],
    }),
    ...TextColor,
    CommentAnchor,
    Placeholder.configure({ placeholder }),
  ];
}
