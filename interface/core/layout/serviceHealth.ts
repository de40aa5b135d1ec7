// Whether the backend answers: its health address, asked with the publishable key. Only a
// successful answer counts; a refusal is an answer, but not a healthy service.

import { getBackendSettings } from "@/core/backend";

export async function checkServiceHealth(signal?: AbortSignal): Promise<boolean> {
  const { healthUrl, publishableKey } = getBackendSettings();
  try {
    const response = await fetch(healthUrl, {
      method: "GET",
      headers: { apikey: publishableKey },
      cache: "no-store",
      signal,
    });
    return response.ok;
  } catch {
    return false;
  }
}

/** The configured page about the service's status for people, or null. */
export function statusPageUrl(): string | null {
  return getBackendSettings().statusUrl;
}
