import { Mark, mergeAttributes } from "@tiptap/core";

declare module "@tiptap/core" {
  interface Commands<ReturnType> {
    commentAnchor: {
      /** Marks the selection as the anchor of a comment. */
      setCommentAnchor: (commentId: string) => ReturnType;
      /** Removes every anchor of one comment from the whole document. */
      unsetCommentAnchor: (commentId: string) => ReturnType;
    };
  }
}

/**
 * The anchor of a comment in the text: `<span class="scribe-comment" data-comment-id="...">`.
 * Anchors of different comments may overlap, so the mark does not exclude itself.
 */
export const CommentAnchor = Mark.create({
  name: "commentAnchor",
  excludes: "",
  inclusive: false,

  addAttributes() {
    return {
      commentId: {
        default: null,
        parseHTML: (element) => element.getAttribute("data-comment-id"),
        renderHTML: (attributes) => ({ "data-comment-id": attributes.commentId as string }),
      },
    };
  },

  parseHTML() {
    return [
      {
        tag: "span[data-comment-id]",
        consuming: false,
        getAttrs: (element) =>
          element.classList.contains("scribe-comment") && element.getAttribute("data-comment-id")
            ? null
            : false,
      },
    ];
  },

  renderHTML({ HTMLAttributes }) {
    return ["span", mergeAttributes({ class: "scribe-comment" }, HTMLAttributes), 0];
  },

  addCommands() {
    return {
      setCommentAnchor:
        (commentId) =>
        ({ state, commands }) => {
          if (state.selection.empty || commentId === "") return false;
          return commands.setMark(this.name, { commentId });
        },
      unsetCommentAnchor:
        (commentId) =>
        ({ tr, dispatch }) => {
          let found = false;
          tr.doc.descendants((node, pos) => {
            for (const mark of node.marks) {
              if (mark.type === this.type && mark.attrs.commentId === commentId) {
                found = true;
                tr.removeMark(pos, pos + node.nodeSize, mark);
              }
            }
          });
          if (found && dispatch) dispatch(tr);
          return found;
        },
    };
  },
});
