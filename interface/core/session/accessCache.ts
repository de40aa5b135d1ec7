// The last known onboarding state of each user, kept so that a native program started without a
// connection can still open the signed-in area.

export const accessCacheKey = (userId: string) => `calamo_access_status_${userId}`;

/** The cached onboarding state, or null when there is no usable entry. */
export function readAccessCache(userId: string): boolean | null {
  try {
    const raw = localStorage.getItem(accessCacheKey(userId));
    if (raw === null) return null;
    const parsed = JSON.parse(raw) as unknown;
    if (parsed !== null && typeof parsed === "object") {
      const value = (parsed as { onboardingComplete?: unknown }).onboardingComplete;
      if (typeof value === "boolean") return value;
    }
  } catch {
    // a damaged entry counts as none
  }
  return null;
}

export function writeAccessCache(userId: string, onboardingComplete: boolean): void {
  try {
    localStorage.setItem(accessCacheKey(userId), JSON.stringify({ onboardingComplete }));
  } catch {
    // storage full or unavailable: the guard reads the backend next time
  }
}
