import { messageOf } from "@/shared/errors/messageOf";
import { notify } from "./stackedNotices";

/**
 * The one notice of a failed action, a mutation's default: "Error", with the service's message
 * or `fallback` when it has none.
 */
export function notifyError(error: unknown, fallback: string): void {
  notify.error("Error", { description: messageOf(error, fallback) });
}
