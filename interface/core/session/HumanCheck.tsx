// The human-verification widget of the sign-up form: a proof-of-work challenge from our own
// backend ("captcha-challenge"), solved in the browser. Its payload is the token the sign-up
// sends; the auth service verifies and uses it up.

import "altcha";
import { forwardRef, useEffect, useImperativeHandle, useRef } from "react";
import { captchaChallengeUrl } from "./data/signIn";

export interface HumanCheckHandle {
  reset: () => void;
}

interface Props {
  action: string;
  onToken: (token: string | null) => void;
}

type WidgetState = "verified" | "expired" | "error" | "unverified" | "verifying" | "code";

/** The challenge comes from a server function, which answers POST only. */
const postFetch =
  (action: string): typeof fetch =>
  (input, init) =>
    fetch(input, {
      ...init,
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ action }),
    });

export const HumanCheck = forwardRef<HumanCheckHandle, Props>(function HumanCheck(
  { action, onToken },
  ref,
) {
  const host = useRef<HTMLDivElement>(null);
  const widget = useRef<HTMLElementTagNameMap["altcha-widget"] | null>(null);
  const tokenCallback = useRef(onToken);
  tokenCallback.current = onToken;

  useImperativeHandle(ref, () => ({
    reset: () => {
      widget.current?.reset();
      tokenCallback.current(null);
    },
  }));

  useEffect(() => {
    const element = document.createElement("altcha-widget");
    element.setAttribute("name", "human-check");
    element.dataset.action = action;
    const handleState = (event: Event) => {
      const detail = (event as CustomEvent<{ state: WidgetState; payload?: string }>).detail;
      if (detail.state === "verified" && detail.payload) tokenCallback.current(detail.payload);
      else if (detail.state !== "verifying") tokenCallback.current(null);
    };
    element.addEventListener("statechange", handleState);
    host.current?.appendChild(element);
    widget.current = element;
    // The element's methods exist only once it has loaded.
    let configured = false;
    const configure = () => {
      if (configured || typeof element.configure !== "function") return;
      configured = true;
      void element.configure({
        challenge: captchaChallengeUrl(),
        fetch: postFetch(action),
        hideFooter: true,
        hideLogo: true,
      });
    };
    element.addEventListener("load", configure);
    configure();
    return () => {
      element.removeEventListener("load", configure);
      element.removeEventListener("statechange", handleState);
      element.remove();
      widget.current = null;
    };
  }, [action]);

  return <div ref={host} data-testid="human-check" />;
});
