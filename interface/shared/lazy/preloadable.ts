import { createElement, lazy, useState, type ComponentType, type FunctionComponent } from "react";

/** A component whose code loads on its first render, or earlier through `load()`. */
export interface PreloadableComponent extends FunctionComponent {
  /** Starts loading the code (once: later calls share the load); resolves when it is there. */
  load(): Promise<void>;
}

/**
 * Like React's `lazy`, except that once the code is loaded the component renders at once: a lazy
 * component suspends on its first render however early its code arrived, which costs the first
 * screen a fallback and a render more. An instance that had to wait keeps its lazy form, so a
 * later render never swaps the component (and loses its state). A failed load is not kept: the
 * next `load()`, or the first render after a failed `load()`, tries again; one that fails while
 * rendering reaches the lazy form's error boundary, as with `lazy`.
 */
export function preloadable(load: () => Promise<ComponentType>): PreloadableComponent {
  let loaded: ComponentType | null = null;
  let pending: Promise<ComponentType> | null = null;
  const start = () => {
    pending ??= load().then(
      (component) => (loaded = component),
      (error: unknown) => {
        pending = null;
        throw error;
      },
    );
    return pending;
  };
  const Lazy = lazy(() => start().then((component) => ({ default: component })));
  function Preloadable() {
    const [Component] = useState<ComponentType>(() => loaded ?? Lazy);
    return createElement(Component);
  }
  return Object.assign(Preloadable, { load: () => start().then(() => undefined) });
}
