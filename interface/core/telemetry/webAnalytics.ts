// The web-analytics site tag in the page head: a setting, off unless a measurement id is given.

const TAG_ADDRESS = "https://www.googletagmanager.com/gtag/js";

interface TagWindow {
  dataLayer?: unknown[];
  gtag?: (...args: unknown[]) => void;
}

let configured = false;

export function initWebAnalyticsTag(measurementId: string | null, doc: Document = document): void {
  if (configured || !measurementId) return;
  configured = true;
  try {
    const win = (doc.defaultView ?? window) as Window & TagWindow;
    win.dataLayer = win.dataLayer ?? [];
    win.gtag = function gtag() {
      // The tag reads the arguments object itself, as its loader expects.
      // eslint-disable-next-line prefer-rest-params
      win.dataLayer?.push(arguments);
    };
    win.gtag("js", new Date());
    win.gtag("config", measurementId);
    const script = doc.createElement("script");
    script.async = true;
    script.src = `${TAG_ADDRESS}?id=${encodeURIComponent(measurementId)}`;
    doc.head.appendChild(script);
  } catch {
    // analytics never interrupts start-up
  }
}
