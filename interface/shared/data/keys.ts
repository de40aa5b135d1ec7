/**
 * The root of every query key of a signed-in user's own data: each resource's key factory starts
 * with it, so the cache of one user is never read for another and can be dropped as a whole.
 */
export const userKey = (userId: string) => ["user", userId] as const;
