import { act, fireEvent, render, screen } from "@testing-library/react";
import { Component, Suspense, useState, type ComponentType, type ReactNode } from "react";
import { describe, expect, it, vi } from "vitest";
import { preloadable } from "./preloadable";

class Boundary extends Component<{ children: ReactNode }, { error: string | null }> {
  state = { error: null as string | null };
  static getDerivedStateFromError(error: Error) {
    return { error: error.message };
  }
  render() {
    return this.state.error ? <p>failed: {this.state.error}</p> : this.props.children;
  }
}

function Form() {
  const [text, setText] = useState("");
  return <input aria-label="name" value={text} onChange={(e) => setText(e.target.value)} />;
}

function deferred() {
  let resolve: (value: typeof Form) => void = () => {};
  let reject: (error: Error) => void = () => {};
  const promise = new Promise<typeof Form>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

const view = (Screen: ComponentType) => (
  <Boundary>
    <Suspense fallback={<p>loading</p>}>
      <Screen />
    </Suspense>
  </Boundary>
);

describe("a component whose code can be loaded before its first render", () => {
  it("loaded ahead, renders at once without its fallback, and loads once", async () => {
    const load = vi.fn(() => Promise.resolve(Form));
    const Screen = preloadable(load);
    await Screen.load();
    await Screen.load();
    render(view(Screen));
    expect(screen.getByLabelText("name")).toBeInTheDocument();
    expect(screen.queryByText("loading")).toBeNull();
    expect(load).toHaveBeenCalledTimes(1);
  });

  it("not loaded, shows the fallback, then the component, which keeps its state on later renders", async () => {
    const pending = deferred();
    const Screen = preloadable(() => pending.promise);
    const { rerender } = render(view(Screen));
    expect(screen.getByText("loading")).toBeInTheDocument();
    await act(async () => pending.resolve(Form));
    fireEvent.change(screen.getByLabelText("name"), { target: { value: "Ada" } });
    rerender(view(Screen));
    expect(screen.getByLabelText<HTMLInputElement>("name").value).toBe("Ada");
  });

  it("a failed preload is tried again by the first render", async () => {
    let attempt = 0;
    const Screen = preloadable(() =>
      ++attempt === 1 ? Promise.reject(new Error("chunk gone")) : Promise.resolve(Form),
    );
    await expect(Screen.load()).rejects.toThrow("chunk gone");
    render(view(Screen));
    expect(await screen.findByLabelText("name")).toBeInTheDocument();
    expect(attempt).toBe(2);
  });

  it("a failed load while rendering reaches the error boundary; a later load is used", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    let attempt = 0;
    const Screen = preloadable(() =>
      ++attempt === 1 ? Promise.reject(new Error("chunk gone")) : Promise.resolve(Form),
    );
    const { unmount } = render(view(Screen));
    expect(await screen.findByText("failed: chunk gone")).toBeInTheDocument();
    unmount();
    await Screen.load();
    render(view(Screen));
    expect(screen.getByLabelText("name")).toBeInTheDocument();
  });
});
