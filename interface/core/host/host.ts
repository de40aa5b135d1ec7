// The contract between the desktop host and the interface: the bridge object the host injects
// before the page's scripts run, the host commands the interface may call, and the host events
// with their payloads. Everything that talks to the host goes through this module. The names are
// the host contract's (host/contract/host_interface.json, read by the host's build too).

export interface BackendAddress {
  url: string;
  publishableKey: string;
}

export interface CalamoBridge {
  /** Rejects with an Error when the host refuses the command or the command fails. */
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Resolves to the function that detaches the handler. */
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
  /** The backend running inside the program. */
  backend: BackendAddress;
}

declare global {
  interface Window {
    __CALAMO__?: CalamoBridge;
  }
}

/** Answers and arguments of each host command the interface may call. */
export interface HostCommands {
  "app.version": { args: undefined; result: string };
  "app.name": { args: undefined; result: string };
  "process.exit": { args: { code?: number } | undefined; result: void };
  "process.restart": { args: undefined; result: void };
  /** Answers "flush-pending-saves": what was pending is saved, the window may close. */
  "process.flushed": { args: undefined; result: void };
  "updater.check": { args: undefined; result: unknown };
  /** Progress goes out as events named `channel`: see DownloadProgressEvent. */
  "updater.download_and_install": { args: { channel: string }; result: void };
  /** The links that waited for the page (the program's start links, those handed over while it
   * loaded), each answered once; null when none waits. Asked once "deep-link://new-url" is
   * listened to: from then on the host sends new links as that event. */
  "deep_link.get_current": { args: undefined; result: string[] | null };
  /** The mails kept in the data folder's outbox (no mail server): {id, to, subject, date, text}. */
  "outbox.list": { args: undefined; result: unknown };
}

export type HostCommand = keyof HostCommands;

/** Every command of HostCommands; hostContract.test.ts holds both to host/contract/host_interface.json. */
export const HOST_COMMANDS = [
  "app.version",
  "app.name",
  "process.exit",
  "process.restart",
  "process.flushed",
  "updater.check",
  "updater.download_and_install",
  "deep_link.get_current",
  "outbox.list",
] as const satisfies readonly HostCommand[];

/** Payloads of the events the host broadcasts. */
export interface HostEvents {
  "check-for-updates": null;
  /** Support category; empty means "feature". */
  "open-support": string | null;
  /** A route path of the interface. */
  "navigate-to": string;
  /** An address to open outside the program. */
  "open-external-url": string;
  /** URLs of the "calamo" scheme. */
  "deep-link://new-url": string[];
  /** The window is closing (or the program was asked to end): save what is pending now. */
  "flush-pending-saves": null;
}

export type HostEvent = keyof HostEvents;

export const HOST_EVENTS = [
  "check-for-updates",
  "open-support",
  "navigate-to",
  "open-external-url",
  "deep-link://new-url",
  "flush-pending-saves",
] as const satisfies readonly HostEvent[];

/** The bridge when the page runs inside the desktop program, else undefined. */
export function getBridge(): CalamoBridge | undefined {
  if (typeof window === "undefined") return undefined;
  const bridge = window.__CALAMO__;
  if (!bridge || typeof bridge !== "object" || typeof bridge.invoke !== "function") {
    return undefined;
  }
  return bridge;
}

export function isDesktop(): boolean {
  return getBridge() !== undefined;
}

export class HostUnavailableError extends Error {
  constructor() {
    super("The desktop host is not available");
    this.name = "HostUnavailableError";
  }
}

export async function invokeHost<C extends HostCommand>(
  command: C,
  ...args: HostCommands[C]["args"] extends undefined
    ? [args?: HostCommands[C]["args"]]
    : [args: HostCommands[C]["args"]]
): Promise<HostCommands[C]["result"]> {
  const bridge = getBridge();
  if (!bridge) throw new HostUnavailableError();
  const result = await bridge.invoke(command, args[0] as Record<string, unknown> | undefined);
  return result as HostCommands[C]["result"];
}

export async function listenHost<E extends HostEvent>(
  event: E,
  handler: (payload: HostEvents[E]) => void,
): Promise<() => void> {
  const bridge = getBridge();
  if (!bridge) throw new HostUnavailableError();
  return bridge.listen(event, (payload) => handler(payload as HostEvents[E]));
}

/** One step of an update download, sent on the channel passed to the download command. */
export type DownloadProgressEvent =
  | { event: "Started"; data: { contentLength: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

/** Listens on a channel the interface named itself (update download progress). */
export async function listenChannel(
  channel: string,
  handler: (payload: unknown) => void,
): Promise<() => void> {
  const bridge = getBridge();
  if (!bridge) throw new HostUnavailableError();
  return bridge.listen(channel, handler);
}
