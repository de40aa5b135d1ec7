// Browser extensions and page translators move nodes that React rendered. React then removes or
// inserts relative to a parent that no longer holds the node, and the DOM throws, which takes
// down the whole screen. These two patches make such calls act on the node's real parent.

let installed = false;

export function installDomPatch(proto: typeof Node.prototype = Node.prototype): void {
  if (installed && proto === Node.prototype) return;
  if (proto === Node.prototype) installed = true;

  const removeChild = proto.removeChild;
  proto.removeChild = function patchedRemoveChild<T extends Node>(this: Node, child: T): T {
    if (child.parentNode !== this) {
      if (child.parentNode) child.parentNode.removeChild(child);
      return child;
    }
    return removeChild.call(this, child) as T;
  };

  const insertBefore = proto.insertBefore;
  proto.insertBefore = function patchedInsertBefore<T extends Node>(
    this: Node,
    node: T,
    reference: Node | null,
  ): T {
    if (reference && reference.parentNode !== this) {
      if (reference.parentNode) return reference.parentNode.insertBefore(node, reference);
      return this.appendChild(node);
    }
    return insertBefore.call(this, node, reference) as T;
  };
}
