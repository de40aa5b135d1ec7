// The settings screen's side of the backend: one metadata key saved at a time, the sign-in's
// address and password, and the account's export, deactivation and deletion.

import { FunctionsHttpError } from "@supabase/functions-js";
import { getBackendClient } from "@/core/backend";
import { signOut } from "@/core/session/data/session";
import { ServiceError, raise } from "@/shared/errors";

/** The metadata keys the settings screen saves on their own. */
export type MetadataKey = "notification_settings" | "writing_preferences";

/**
 * Replaces one key of the caller's profile metadata. The backend merges it in one transaction,
 * so two windows saving different keys cannot undo each other's change.
 */
export async function saveMetadataKey(key: MetadataKey, value: unknown): Promise<void> {
  const { error } = await getBackendClient().rpc("set_profile_metadata", {
    p_key: key,
    p_value: value,
  });
  raise(error);
}

/**
 * Signs in again with the current password: it proves the password, and the password and
 * address changes that follow need a sign-in this recent.
 */
async function confirmPassword(email: string, password: string): Promise<void> {
  const { error } = await getBackendClient().auth.signInWithPassword({ email, password });
  if (error) throw new ServiceError("Current password is incorrect", { cause: error });
}

async function signedInEmail(): Promise<string> {
  const { data } = await getBackendClient().auth.getSession();
  const email = data.session?.user.email;
  if (!email) throw new ServiceError("Not authenticated");
  return email;
}

/**
 * Asks to move the sign-in to `newEmail`. Answers "changed" when the service changed it at once
 * (no confirmation mail, as in the desktop program) and "requested" when a link was mailed.
 */
export async function changeEmail(
  newEmail: string,
  currentPassword: string,
): Promise<"changed" | "requested"> {
  const email = await signedInEmail();
  await confirmPassword(email, currentPassword);
  const wanted = newEmail.trim().toLowerCase();
  const { data, error } = await getBackendClient().auth.updateUser(
    { email: wanted },
    { emailRedirectTo: `${window.location.origin}/app/settings#security` },
  );
  raise(error, "Failed to change email");
  return data.user?.email?.toLowerCase() === wanted ? "changed" : "requested";
}

export async function changePassword(currentPassword: string, newPassword: string): Promise<void> {
  const email = await signedInEmail();
  await confirmPassword(email, currentPassword);
  const { error } = await getBackendClient().auth.updateUser({ password: newPassword });
  raise(error, "Failed to change password");
}

/** Marks the account deactivated and signs out; the next sign-in reactivates it. */
export async function deactivateAccount(userId: string): Promise<void> {
  const { error } = await getBackendClient()
    .from("profiles")
    .update({ is_deactivated: true, updated_at: new Date().toISOString() })
    .eq("id", userId);
  raise(error, "Failed to deactivate account");
  await signOut();
}

/** The `error` of a server function's refusal, else its message. */
async function functionFailure(error: unknown, fallback: string): Promise<ServiceError> {
  if (error instanceof FunctionsHttpError) {
    try {
      const body: unknown = await (error.context as Response).clone().json();
      if (body && typeof body === "object" && "error" in body && typeof body.error === "string") {
        return new ServiceError(body.error, { cause: error });
      }
    } catch {
      // not JSON: the fallback below
    }
    return new ServiceError(fallback, { cause: error });
  }
  return ServiceError.from(error, fallback);
}

export async function deleteAccount(confirmationText: string, reason: string): Promise<void> {
  const { data } = await getBackendClient().auth.getSession();
  if (!data.session) throw new ServiceError("No active session");
  const { error } = await getBackendClient().functions.invoke("delete-user-account", {
    body: { confirmationText, reason },
  });
  if (error) throw await functionFailure(error, "Failed to delete account");
  await signOut();
}

/** The export file of all the author's data, as the backend made it. */
export async function exportUserData(): Promise<Blob> {
  const { data: session } = await getBackendClient().auth.getSession();
  if (!session.session) throw new ServiceError("You must be logged in to export your data.");
  const { data, error } = await getBackendClient().functions.invoke<unknown>("export-user-data", {
    method: "GET",
  });
  if (error) throw await functionFailure(error, "Failed to export data");
  if (data instanceof Blob) return data;
  return new Blob([typeof data === "string" ? data : JSON.stringify(data, null, 2)], {
    type: "application/json",
  });
}

/** Saves `blob` as a download named `name`. */
export function saveFile(blob: Blob, name: string): void {
  const url = URL.createObjectURL(blob);
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}
