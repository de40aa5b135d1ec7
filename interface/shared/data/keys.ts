/**
 * The root of every query key of a signed-in user's own data: each resource's key factory starts
 * with it, so the cache of one user is never read for another and can be dropped as a whole.
 * `null` stands for nobody signed in: a query under it is never run (its function is
 * `skipToken`), it only gives the disabled query a key of its own.
 */
export const userKey = (userId: string | null) => ["user", userId] as const;
